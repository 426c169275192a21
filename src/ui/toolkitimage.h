// The toolkit's own images: its image-size limit and the conversion of one of
// its decoded images into the editor's RGBA picture. The editor reads its
// files with its own decoders (fichier.h); these serve code that receives an
// Fl_Image from the toolkit.
#ifndef VELMORA_TOOLKITIMAGE_H
#define VELMORA_TOOLKITIMAGE_H

#include "imagedata.h"

class Fl_Image;

// Sets the toolkit's image-size limit (Fl_RGB_Image::max_size) so that its
// readers refuse pictures above kMaxImagePixels before their own allocation.
// Idempotent; main calls it once.
void installImageLimits();

// Copies a decoded toolkit image (depth 1 to 4) into `data` as RGBA; grey
// is replicated, an alpha channel kept (255 without one). Returns 0 on
// success, 1 when the image is empty, too large or memory runs out (`data`
// untouched).
int storeImage(Fl_Image* image, ImageData& data);

#endif
