// Simulated buttons of the virtual handheld (runs in its guest): the buttons
// as a joystick and a console keyboard, made with the kernel's uinput, so
// that they reach the program through the kernel's joystick interface and the
// virtual terminal as on the device. Says "ready" once both devices and their
// nodes under /dev/input exist, then reads commands on standard input, one a
// line (listed in kHelp below), and answers each with "ok" once its events
// are in the kernel, or "failed" (and why on standard error). The devices go
// away when its input ends. It takes no arguments; --help (or -h) prints the
// usage.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Twelve buttons from BTN_JOYSTICK on: more than ten, so that SDL numbers
// them itself in key order and button N is BTN_JOYSTICK + N.
constexpr int kButtons = 12;
constexpr int kAxisRange = 32767;

struct KeyName {
    const char* name;
    int code;
};
constexpr KeyName kKeyNames[] = {
    {"LEFTCTRL", KEY_LEFTCTRL}, {"RIGHTCTRL", KEY_RIGHTCTRL}, {"LEFTSHIFT", KEY_LEFTSHIFT}, {"C", KEY_C}};
constexpr int kMostKeys = 8;

int joystick = -1, keyboard = -1;

void Fail(const char* what) {
    perror(what);
    exit(1);
}

void Control(int fd, unsigned long request, int value, const char* what) {
    if (ioctl(fd, request, value) < 0) Fail(what);
}

void Create(int fd, const char* name) {
    uinput_setup setup = {};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1;
    setup.id.product = 0x1;
    snprintf(setup.name, sizeof setup.name, "%s", name);
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0) Fail("simbuttons: UI_DEV_SETUP");
    if (ioctl(fd, UI_DEV_CREATE) < 0) Fail("simbuttons: UI_DEV_CREATE");
}

int OpenUinput() {
    int fd = open("/dev/uinput", O_WRONLY);
    if (fd < 0) Fail("simbuttons: /dev/uinput");
    return fd;
}

// SDL takes an input device for a joystick when it has X and Y axes and
// joystick buttons.
int MakeJoystick() {
    int fd = OpenUinput();
    Control(fd, UI_SET_EVBIT, EV_KEY, "simbuttons: UI_SET_EVBIT");
    for (int i = 0; i < kButtons; i++) Control(fd, UI_SET_KEYBIT, BTN_JOYSTICK + i, "simbuttons: UI_SET_KEYBIT");
    Control(fd, UI_SET_EVBIT, EV_ABS, "simbuttons: UI_SET_EVBIT");
    for (int axis : {ABS_X, ABS_Y}) {
        Control(fd, UI_SET_ABSBIT, axis, "simbuttons: UI_SET_ABSBIT");
        uinput_abs_setup abs = {};
        abs.code = static_cast<__u16>(axis);
        abs.absinfo.minimum = -kAxisRange;
        abs.absinfo.maximum = kAxisRange;
        if (ioctl(fd, UI_ABS_SETUP, &abs) < 0) Fail("simbuttons: UI_ABS_SETUP");
    }
    Create(fd, "handheld buttons");
    return fd;
}

// Every ordinary key, so the kernel's console keyboard takes it for a keyboard.
int MakeKeyboard() {
    int fd = OpenUinput();
    Control(fd, UI_SET_EVBIT, EV_KEY, "simbuttons: UI_SET_EVBIT");
    for (int key = KEY_ESC; key < BTN_MISC; key++) Control(fd, UI_SET_KEYBIT, key, "simbuttons: UI_SET_KEYBIT");
    Create(fd, "handheld keyboard");
    return fd;
}

bool Emit(int fd, int type, int code, int value) {
    input_event event = {};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

bool Key(int fd, int code, int value) {
    return Emit(fd, EV_KEY, code, value) && Emit(fd, EV_SYN, SYN_REPORT, 0);
}

int KeyCode(const char* name) {
    for (const KeyName& key : kKeyNames) {
        if (strcmp(key.name, name) == 0) return key.code;
    }
    return -1;
}

bool PressButton(const char* text) {
    char* end = nullptr;
    long button = strtol(text, &end, 10);
    if (end == text || *end != '\0' || button < 0 || button >= kButtons) return false;
    int code = BTN_JOYSTICK + static_cast<int>(button);
    return Key(joystick, code, 1) && Key(joystick, code, 0);
}

bool PressKeys(char* names) {
    int codes[kMostKeys];
    int count = 0;
    for (char* name = strtok(names, " "); name; name = strtok(nullptr, " ")) {
        int code = KeyCode(name);
        if (code < 0 || count == kMostKeys) return false;
        codes[count++] = code;
    }
    bool written = count > 0;
    for (int i = 0; i < count; i++) written = written && Key(keyboard, codes[i], 1);
    for (int i = count - 1; i >= 0; i--) written = written && Key(keyboard, codes[i], 0);
    return written;
}

bool RunCommand(char* line) {
    line[strcspn(line, "\r\n")] = '\0';
    if (strncmp(line, "button ", 7) == 0) return PressButton(line + 7);
    if (strncmp(line, "keys ", 5) == 0) return PressKeys(line + 5);
    return false;
}

}  // namespace

const char kHelp[] =
    "usage: simbuttons   (no arguments) makes a 12-button joystick and a keyboard with uinput, says \"ready\",\n"
    "then reads commands on standard input and answers each with \"ok\" or \"failed\":\n"
    "  button N        press and release joystick button N (as SDL numbers them)\n"
    "  keys NAME...    press the keys in order, release them in reverse (LEFTCTRL RIGHTCTRL LEFTSHIFT C)\n";

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (argc > 1) {
        fprintf(stderr, "simbuttons: takes no arguments, not '%s' (simbuttons --help)\n", argv[1]);
        return 2;
    }
    joystick = MakeJoystick();
    keyboard = MakeKeyboard();
    printf("ready\n");
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        char command[sizeof line];
        snprintf(command, sizeof command, "%s", line);
        if (RunCommand(line)) {
            printf("ok\n");
        } else {
            fprintf(stderr, "simbuttons: cannot do: %s", command);
            printf("failed\n");
        }
        fflush(stdout);
    }
    ioctl(joystick, UI_DEV_DESTROY);
    ioctl(keyboard, UI_DEV_DESTROY);
    return 0;
}
