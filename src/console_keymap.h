// The console keymap as the classic SDL 1.2 reads it. Its framebuffer console
// driver, opening the keyboard in SDL_Init, asks the kernel for every entry of
// the keymap, one KDGKBENT ioctl each: 256 tables of 256 keys, 65,536 system
// calls, seconds of the start-up on the device's core. Of what it stores, its
// key symbols come from table 0 and keys below 128 (the keyboard's
// medium-raw codes are 7 bits); tables 1 to 15 (Shift, AltGr, Control and
// Alt combined) give characters only when a program turns on SDL's character
// translation (SDL_EnableUNICODE), which this one never does; the rest is
// never read.
#pragma once

// The classic library is 1.2.15 and before; sdl12-compat reports 1.2.50 or later.
constexpr int kFirstCompatPatch = 50;

// From here on, while the library loaded is the classic SDL 1.2, the
// program's own ioctl answers KDGKBENT for a table other than 0 or a key from
// 128 with EINVAL, without a system call, and the library leaves those
// entries empty, as it does any entry the kernel refuses; every other call,
// and every call once stopped or on another library, goes to the kernel.
// (sdl12-compat's SDL 2 reads the whole keymap and uses all of it.)
void StartAnsweringUnusedKeymapEntries();
void StopAnsweringUnusedKeymapEntries();
