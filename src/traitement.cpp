#include "traitement.h"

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
int sauverImage(MainInterface*) { return -1; }
void setIcon(Fl_Window*) {}
