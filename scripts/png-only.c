/* SDL_image's answers for a format it was built without, for JPEG, TIFF and
 * WebP. scripts/static-firmware.sh puts these in the place of those decoders
 * in Debian's libSDL_image.a, so that the static program decodes PNG alone
 * and links none of their libraries: IMG_Load then finds no format for such
 * bytes and returns NULL, as it does for a missing picture. */
#include <SDL/SDL_image.h>

/* IMG_Init's own entry points, which SDL_image's header does not declare. */
#define NOT_BUILT_IN(format, name)                       \
    int IMG_Init##format(void);                          \
    void IMG_Quit##format(void);                         \
    int IMG_Init##format(void) {                         \
        IMG_SetError(name " images are not supported");  \
        return -1;                                       \
    }                                                    \
    void IMG_Quit##format(void) {}                       \
    int IMG_is##format(SDL_RWops* src) {                 \
        (void)src;                                       \
        return 0;                                        \
    }                                                    \
    SDL_Surface* IMG_Load##format##_RW(SDL_RWops* src) { \
        (void)src;                                       \
        return NULL;                                     \
    }

NOT_BUILT_IN(JPG, "JPEG")
NOT_BUILT_IN(TIF, "TIFF")
NOT_BUILT_IN(WEBP, "WEBP")
