// The quality a JPEG file was saved at, judged from its quantisation tables,
// so that a photo opened and saved again keeps about its size.
#ifndef VELMORA_JPEGQUALITY_H
#define VELMORA_JPEGQUALITY_H

// The saving quality (10 to 100) whose tables come closest to those of the
// JPEG file at `path`: the quality scale of libjpeg, which most programs
// follow (the standard tables of the format, scaled by 5000 / q below 50 and
// by 200 - 2q from 50 up). A file written by libjpeg at quality q gives q
// back; a camera's own tables give the quality of similar size. 100 for a
// file that is not a JPEG, cannot be read or holds no tables, and for a null
// path. Reads only the file's headers; never fails, never throws.
int estimatedJpegQuality(const char* path);

#endif
