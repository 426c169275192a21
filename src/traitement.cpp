/*
 * Saves the main image through the writer chosen by the interface's saving type, and clears the
 * modified flag only when that writer reports success.
 */
#include "traitement.h"

#include "fichier.h"
#include "maininterface.h"

void luminanceChange(MainInterface*) {}
void balanceChange(MainInterface*) {}
void teinteChange(MainInterface*) {}
void colorationChange(MainInterface*) {}
void colorier(double& red, double& green, double& blue, double, double, double) { red = green = blue = 0; }
void transformerBW(ImageData&) {}
void voirColorationWindow(MainInterface*) {}
void voirBrillanceWindow(MainInterface*) {}
void voirBalanceWindow(MainInterface*) {}
void voirTeinteWindow(MainInterface*) {}
int sauverImage(MainInterface* ui) {
    const char* path = ui->getFilenameComplet();
    if (!path)
        return -1;
    ImageData* image = ui->getMainImage();
    int result = -1;
    // Saving types 0 to 3 choose BMP, TIFF, PNG and JPEG, and only JPEG takes the quality. Any
    // other type writes nothing, leaves result at -1, and keeps the flag set.
    switch (ui->getSavingType()) {
    case 0:
        result = savingBMP(path, image);
        break;
    case 1:
        result = savingTIFF(path, image);
        break;
    case 2:
        result = savingPNG(path, image);
        break;
    case 3:
        result = savingJPEG(path, image, ui->getSavingQuality());
        break;
    default:
        break;
    }
    // Every result other than 1 is passed back unchanged, and the flag stays set.
    if (result == 1)
        ui->setModified(false);
    return result;
}

void setIcon(Fl_Window*) {}
