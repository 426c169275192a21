// A picture with transparent parts on a real main window: shown over a
// checkerboard, opened, adjusted
// with the Brightness panel's own callback, saved through "Save" and "Save
// as" and read back by ImageMagick. PNG and TIFF keep its alpha without
// asking; BMP and JPEG ask first, and write nothing on "Cancel" or the
// picture laid over white on "Save with white background", the document
// keeping its alpha either way.
#include <gtest/gtest.h>

// The window's back buffer is read back through the toolkit's window record.
#define FL_INTERNALS
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "callback.h"
#include "dialog_support.h"
#include "fileselecteur.h"
#include "folder.h"
#include "gui_support.h"
#include "maininterface.h"
#include "traitement.h"

namespace {

constexpr int kW = 24, kH = 16;

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ImageMagick's reading of `path` as 8-bit RGBA (empty when it fails).
Bytes magickRgba(const std::string& path, const dlg::TempDir& dir) {
    const std::string out = dir.file("magick.rgba");
    std::remove(out.c_str());
    if (std::system(("convert '" + path + "' -depth 8 rgba:'" + out + "'").c_str()) != 0)
        return {};
    return bytesOf(out);
}

// A logo: colours across the range, a fully transparent border two pixels
// wide, alpha rising across the inside from 40 to 255.
Bytes logo() {
    Bytes px(rgbaBytes(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = static_cast<unsigned char>(x * 10);
            p[1] = static_cast<unsigned char>(200 - y * 9);
            p[2] = static_cast<unsigned char>(60 + x * 3 + y * 5);
            const bool border = x < 2 || y < 2 || x >= kW - 2 || y >= kH - 2;
            p[3] = border ? 0 : static_cast<unsigned char>(40 + (x - 2) * 215 / (kW - 5));
        }
    return px;
}

Bytes pixelsOf(const ImageData* d) {
    return Bytes(d->pixels, d->pixels + rgbaBytes(d->width, d->height));
}

using Act = std::function<void(Fl_Window*)>;
Act click(const char* label) {
    return [label](Fl_Window*) { EXPECT_TRUE(dlg::answer(label)) << label; };
}

class TransparentSave : public ::testing::Test {
  protected:
    void SetUp() override {
        requireDisplay();
        if (std::system("convert -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        setenv("HOME", home.path().c_str(), 1);
        forgetDialogFolder();
        Bytes px = logo();
        ImageData picture{kW, kH, px.data()};
        ASSERT_EQ(savingPNG(home.file("logo.png").c_str(), &picture), 1);
        ui.reset(new MainInterface(0, nullptr));
        ui->mainWindow->show();
    }
    void TearDown() override { ui.reset(); }

    // Opens logo.png and brightens the whole picture with the Brightness
    // panel's callback; returns the adjusted working image.
    Bytes openAndAdjust() {
        EXPECT_TRUE(openImagePath(ui.get(), home.file("logo.png").c_str()));
        EXPECT_TRUE(ui->document().hasTransparency());
        const Bytes opened = pixelsOf(ui->document().workingImage());
        EXPECT_EQ(opened, logo());
        ui->scrollImage->toutSelectionner();
        ui->brillanceSlider1->value(0.5);
        luminanceChange(ui.get());
        EXPECT_TRUE(ui->getModified());
        const Bytes adjusted = pixelsOf(ui->document().workingImage());
        EXPECT_NE(adjusted, opened);
        return adjusted;
    }

    // "Save as" to `name` with the format button `format` (0 BMP, 1 TIFF,
    // 2 PNG, 3 JPEG) through the real dialog.
    void saveAs(const char* name, int format) {
        dlg::Script script({[&] {
            OutputFilenameSelecteur* d = dlg::modalDialog<OutputFilenameSelecteur>();
            ASSERT_NE(d, nullptr);
            d->filenameInput->value("");
            dlg::type(d->filenameInput, name);
            Fl_Check_Button* buttons[] = {d->boutonBMP, d->boutonTIFF, d->boutonPNG, d->boutonJPEG};
            dlg::click(buttons[format]);
            dlg::click(d->boutonOK);
        }});
        sauverSousCb(nullptr, ui.get());
        EXPECT_TRUE(script.finished());
    }

    dlg::TempDir home;
    std::unique_ptr<MainInterface> ui;
};

} // namespace

// Open, adjust, save, reopen: the saved file holds the adjusted colours and
// the alpha as opened, as ImageMagick reads it, and so does our own reader.
// Nothing is asked.
TEST_F(TransparentSave, PngAndTiffKeepAlphaThroughOpenAdjustSaveReopen) {
    for (int format : {2, 1}) {
        SCOPED_TRACE(format == 2 ? "PNG" : "TIFF");
        const Bytes adjusted = openAndAdjust();
        const std::string name = format == 2 ? "kept.png" : "kept.tif";
        dlg::AnswerQuestion never([](Fl_Window*) { ADD_FAILURE() << "asked"; });
        saveAs(name.c_str(), format);
        EXPECT_TRUE(never.asked().empty());
        EXPECT_FALSE(ui->getModified());
        EXPECT_EQ(magickRgba(home.file(name.c_str()), home), adjusted);
        // "Save" to the same file, after another change: asks nothing either.
        ui->brillanceSlider1->value(-0.3);
        luminanceChange(ui.get());
        const Bytes again = pixelsOf(ui->document().workingImage());
        sauverCb(nullptr, ui.get());
        EXPECT_FALSE(ui->getModified());
        EXPECT_EQ(magickRgba(home.file(name.c_str()), home), again);
        ASSERT_TRUE(openImagePath(ui.get(), home.file(name.c_str()).c_str()));
        EXPECT_EQ(pixelsOf(ui->document().workingImage()), again);
        EXPECT_TRUE(ui->document().hasTransparency());
    }
}

// "Save as" BMP or JPEG asks, naming the picture and the format. "Cancel"
// writes nothing and leaves the document as it was; "Save with white
// background" writes the picture laid over white and the document keeps
// its alpha. A later "Save" to that file asks again.
TEST_F(TransparentSave, BmpAndJpegAskAndLayTheSavedCopyOverWhite) {
    const struct {
        int format;
        const char* name;
        const char* typeName;
        double tolerance; // mean difference: JPEG's loss, largest at the sharp border
    } formats[] = {{0, "flat.bmp", "BMP", 0}, {3, "flat.jpg", "JPEG", 2}};
    for (const auto& f : formats) {
        for (bool agree : {false, true}) {
            SCOPED_TRACE(std::string(f.typeName) + (agree ? ", agreed" : ", cancelled"));
            const Bytes adjusted = openAndAdjust();
            const std::string path = home.file(f.name);
            std::remove(path.c_str());
            dlg::AlertWatch alerts;
            {
                dlg::AnswerQuestion answer(click(agree ? "Save with white background" : "Cancel"));
                saveAs(f.name, f.format);
                EXPECT_EQ(answer.asked(), std::vector<std::string>{
                                              std::string("logo.png has transparent parts. ") + f.typeName +
                                              " cannot keep them: save with a white background?"});
            }
            EXPECT_TRUE(alerts.seen().empty());
            // The document keeps its pixels, alpha included, either way.
            EXPECT_EQ(pixelsOf(ui->document().workingImage()), adjusted);
            EXPECT_TRUE(ui->document().hasTransparency());
            if (!agree) {
                EXPECT_FALSE(exists(path));
                EXPECT_STREQ(ui->getFilename(), "logo.png");
                EXPECT_TRUE(ui->getModified());
                continue;
            }
            EXPECT_STREQ(ui->getFilename(), f.name);
            EXPECT_FALSE(ui->getModified());
            const Bytes got = magickRgba(path, home);
            ASSERT_EQ(got.size(), adjusted.size());
            double total = 0;
            for (size_t i = 0; i < got.size(); i += 4) {
                const double a = adjusted[i + 3] / 255.0;
                for (int c = 0; c < 3; ++c) {
                    const double expected = adjusted[i + c] * a + 255.0 * (1 - a);
                    total += double(std::lround(std::fabs(got[i + c] - expected)));
                }
                EXPECT_EQ(got[i + 3], 255);
            }
            EXPECT_LE(total / (kW * kH * 3), f.tolerance);

            // "Save" to the now BMP or JPEG file asks again; "Cancel" leaves
            // the file as it was.
            ui->brillanceSlider1->value(-0.2);
            luminanceChange(ui.get());
            const Bytes before = bytesOf(path);
            {
                dlg::AnswerQuestion answer(click("Cancel"));
                sauverCb(nullptr, ui.get());
                EXPECT_EQ(answer.asked().size(), 1u);
            }
            EXPECT_EQ(bytesOf(path), before);
            EXPECT_TRUE(ui->getModified());
            {
                dlg::AnswerQuestion answer(click("Save with white background"));
                sauverCb(nullptr, ui.get());
                EXPECT_EQ(answer.asked().size(), 1u);
            }
            EXPECT_NE(bytesOf(path), before);
            EXPECT_FALSE(ui->getModified());
            EXPECT_TRUE(alerts.seen().empty());
        }
    }
}

// The canvas as the X server shows it: the transparent half of a picture
// over light and dark grey squares of 8 screen pixels starting light at the
// picture's corner, never its hidden colour; the opaque half as it is.
TEST_F(TransparentSave, TransparentPartsShowOverACheckerboard) {
    const int w = 64, h = 48;
    Bytes px(rgbaBytes(w, h));
    for (int i = 0; i < w * h; ++i) {
        unsigned char* p = &px[size_t(i) * 4];
        const bool hidden = i % w < w / 2;
        p[0] = hidden ? 0 : 255;
        p[1] = 0;
        p[2] = hidden ? 255 : 0; // blue where transparent: must never show
        p[3] = hidden ? 0 : 255;
    }
    ImageData picture{w, h, px.data()};
    ASSERT_EQ(savingPNG(home.file("half.png").c_str(), &picture), 1);
    ASSERT_TRUE(openImagePath(ui.get(), home.file("half.png").c_str()));
    zoom100Cb(nullptr, ui.get());
    ui->mainWindow->redraw();
    pump(20);
    ImageWidget* c = ui->scrollImage->canvas;
    Fl_X* shown = Fl_X::i(ui->mainWindow);
    ASSERT_TRUE(shown && shown->other_xid) << "the main window draws through a back buffer";
    fl_begin_offscreen(shown->other_xid);
    std::unique_ptr<unsigned char[]> screen(fl_read_image(nullptr, c->x(), c->y(), c->w(), c->h()));
    fl_end_offscreen();
    ASSERT_NE(screen, nullptr);
    auto at = [&](int x, int y) { return screen.get() + (size_t(y) * c->w() + x) * 3; };
    auto grey = [](const unsigned char* p, int v) { return p[0] == v && p[1] == v && p[2] == v; };
    // The squares' pixels and where they start.
    int x0 = c->w(), y0 = c->h(), squares = 0, red = 0, blue = 0;
    for (int y = 0; y < c->h(); ++y)
        for (int x = 0; x < c->w(); ++x) {
            const unsigned char* p = at(x, y);
            if (grey(p, 204) || grey(p, 153)) {
                ++squares;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
            }
            red += p[0] == 255 && p[1] == 0 && p[2] == 0;
            blue += p[2] > 200 && p[0] < 50;
        }
    EXPECT_EQ(squares, w / 2 * h);
    EXPECT_EQ(red, w / 2 * h);
    EXPECT_EQ(blue, 0);
    int misplaced = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w / 2; ++x)
            misplaced += !grey(at(x, y), (((x - x0) / 8 + (y - y0) / 8) % 2) ? 153 : 204);
    EXPECT_EQ(misplaced, 0);
}
