// The document: opening, taking a picture, adjusting the selection,
// accepting, resetting and saving, with the modified flag at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "fichier.h"
#include "file_support.h"

namespace {

constexpr int kW = 6, kH = 4;

// A folder under /tmp, removed when the object goes.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/velmora-doc-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + name; }
};

// A new[] picture whose pixel i is (i, 2i, 3i, 255): each pixel differs.
ImageData newPicture(int w = kW, int h = kH) {
    ImageData d{w, h, new unsigned char[rgbaBytes(w, h)]};
    for (int i = 0; i < w * h; ++i) {
        d.pixels[4 * i] = static_cast<unsigned char>(i + 10);
        d.pixels[4 * i + 1] = static_cast<unsigned char>(2 * i + 10);
        d.pixels[4 * i + 2] = static_cast<unsigned char>(3 * i + 10);
        d.pixels[4 * i + 3] = 255;
    }
    return d;
}

std::vector<unsigned char> pixelsOf(const ImageData* d) {
    return std::vector<unsigned char>(d->pixels, d->pixels + rgbaBytes(d->width, d->height));
}

// Selects the left half of the picture.
void selectLeftHalf(Document& doc) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x)
            doc.mask()[x + y * kW].alpha = 128;
}

std::string text(const char* s) {
    return s ? s : "(null)";
}

// A document holding the picture of a PNG file written by the program.
struct Opened {
    TempDir dir;
    Document doc;
    std::string file = dir.file("pic.png");
    Opened() {
        ImageData d = newPicture();
        std::unique_ptr<unsigned char[]> owned(d.pixels);
        EXPECT_EQ(savingPNG(file.c_str(), &d), 1);
        EXPECT_TRUE(doc.open(file.c_str()));
    }
};

} // namespace

TEST(Document, StartsEmpty) {
    Document doc;
    EXPECT_FALSE(doc.hasPicture());
    EXPECT_EQ(doc.workingImage()->pixels, nullptr);
    EXPECT_EQ(doc.mask(), nullptr);
    EXPECT_FALSE(doc.hasFile());
    EXPECT_EQ(doc.savingType(), -1);
    EXPECT_EQ(doc.quality(), 100);
    EXPECT_FALSE(doc.modified());
    EXPECT_FALSE(doc.hasUnsavedChanges());
    // Every command is harmless without a picture.
    doc.commit();
    doc.reset();
    doc.clearMask();
    EXPECT_FALSE(doc.adjust(LuminanceSettings{1, 0, 0}));
    EXPECT_EQ(doc.save(), -1);
    EXPECT_FALSE(doc.modified());
}

TEST(Document, OpenHoldsThePictureTwiceAndItsFile) {
    Opened o;
    Document& doc = o.doc;
    ImageData expected = newPicture();
    std::unique_ptr<unsigned char[]> owned(expected.pixels);
    EXPECT_EQ(pixelsOf(doc.workingImage()), pixelsOf(&expected));
    EXPECT_EQ(pixelsOf(doc.baseImage()), pixelsOf(&expected));
    EXPECT_NE(doc.workingImage()->pixels, doc.baseImage()->pixels);
    for (int i = 0; i < kW * kH; ++i)
        ASSERT_EQ(doc.mask()[i].alpha, 0);
    EXPECT_EQ(text(doc.completeFilename()), o.file);
    EXPECT_EQ(text(doc.filename()), "pic.png");
    EXPECT_EQ(text(doc.directory()), o.dir.path);
    EXPECT_EQ(text(doc.typeName()), "PNG");
    EXPECT_EQ(doc.savingType(), 2);
    EXPECT_TRUE(doc.loaded());
    EXPECT_FALSE(doc.modified());
    EXPECT_FALSE(doc.hasUnsavedChanges());
}

// A failed open leaves the open picture, its file and its flags alone.
TEST(Document, AFailedOpenChangesNothing) {
    Opened o;
    Document& doc = o.doc;
    doc.setModified(true);
    writeFile(o.dir.file("notes.txt"), "not a picture at all, just words", 32);
    const unsigned char gif[] =
        "GIF89a\x01\x00\x01\x00\x00\x00\x00;                                              ";
    writeFile(o.dir.file("anim.gif"), gif, sizeof gif);
    const std::string tooLong = o.dir.path + std::string(5000, 'a') + ".png";
    for (std::string path : {o.dir.file("missing.png"), o.dir.file("notes.txt"), o.dir.file("anim.gif"),
                             o.dir.path, std::string(), tooLong}) {
        SCOPED_TRACE(path.substr(0, 80));
        const unsigned char* before = doc.workingImage()->pixels;
        EXPECT_FALSE(doc.open(path.c_str()));
        EXPECT_EQ(doc.workingImage()->pixels, before);
        EXPECT_EQ(text(doc.completeFilename()), o.file);
        EXPECT_EQ(text(doc.typeName()), "PNG");
        EXPECT_TRUE(doc.modified());
    }
    EXPECT_FALSE(doc.open(nullptr));
}

// A taken picture moves in without a copy and has no file.
TEST(Document, TakePictureMovesThePixelsAndForgetsTheFile) {
    Opened o;
    Document& doc = o.doc;
    ImageData pasted = newPicture(3, 5);
    unsigned char* const px = pasted.pixels;
    ASSERT_TRUE(doc.takePicture(pasted));
    EXPECT_EQ(pasted.pixels, nullptr);
    EXPECT_EQ(doc.workingImage()->pixels, px);
    EXPECT_EQ(doc.workingImage()->width, 3);
    EXPECT_EQ(doc.baseImage()->height, 5);
    EXPECT_EQ(pixelsOf(doc.baseImage()), pixelsOf(doc.workingImage()));
    EXPECT_FALSE(doc.hasFile());
    EXPECT_EQ(doc.filename(), nullptr);
    EXPECT_EQ(doc.directory(), nullptr);
    EXPECT_EQ(text(doc.typeName()), "ANY");
    EXPECT_EQ(doc.savingType(), -1);
    EXPECT_TRUE(doc.loaded());
    EXPECT_TRUE(doc.hasUnsavedChanges()); // the picture is in no file
    EXPECT_EQ(doc.save(), -1);            // no file to save to

    // Nothing to take, or a format without a reader: nothing changes.
    ImageData none{4, 4, nullptr};
    EXPECT_FALSE(doc.takePicture(none));
    ImageData gif = newPicture();
    std::unique_ptr<unsigned char[]> owned(gif.pixels);
    EXPECT_FALSE(doc.takeOpened(gif, "/tmp/a.gif", "GIF"));
    EXPECT_EQ(gif.pixels, owned.get());
    EXPECT_EQ(doc.workingImage()->pixels, px);
}

// Adjustments recompute the selection from the base image, or the whole
// picture while nothing is selected; only a change of some pixel marks the
// document modified.
TEST(Document, AdjustChangesTheSelectionFromTheBase) {
    Opened o;
    Document& doc = o.doc;
    const std::vector<unsigned char> start = pixelsOf(doc.baseImage());

    // Nothing selected: settings at rest change nothing and do not mark
    // the document; real settings take the whole picture.
    EXPECT_FALSE(doc.hasSelection());
    EXPECT_FALSE(doc.adjust(LuminanceSettings{0, 0, 0}));
    EXPECT_FALSE(doc.modified());
    EXPECT_TRUE(doc.adjust(LuminanceSettings{-1, 0, 0}));
    EXPECT_TRUE(doc.modified());
    for (int i = 0; i < kW * kH; ++i) {
        const unsigned char* p = doc.workingImage()->pixels + 4 * i;
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << i;
        EXPECT_EQ(p[3], 255);
    }
    doc.reset();
    doc.setModified(false);

    selectLeftHalf(doc);
    EXPECT_TRUE(doc.hasSelection());
    EXPECT_FALSE(doc.adjust(LuminanceSettings{0, 0, 0})); // settings at rest
    EXPECT_FALSE(doc.modified());

    EXPECT_TRUE(doc.adjust(LuminanceSettings{-1, 0, 0}));
    EXPECT_TRUE(doc.modified());
    const ImageData* w = doc.workingImage();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const unsigned char* p = w->pixels + 4 * (x + y * kW);
            const unsigned char* s = start.data() + 4 * (x + y * kW);
            if (x < kW / 2)
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            else
                EXPECT_EQ(std::memcmp(p, s, 3), 0) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
    // The base image is not touched, so a second run starts from it again.
    EXPECT_EQ(pixelsOf(doc.baseImage()), start);
    EXPECT_TRUE(doc.adjust(LuminanceSettings{0.5, 0, 0}));
    EXPECT_NE(pixelsOf(doc.workingImage()), start);
    EXPECT_EQ(pixelsOf(doc.baseImage()), start);

    // A base of another size (set from outside): nothing is computed.
    ImageData other = newPicture(2, 2);
    std::unique_ptr<unsigned char[]> owned(other.pixels);
    doc.setBase(&other);
    const std::vector<unsigned char> shown = pixelsOf(doc.workingImage());
    EXPECT_FALSE(doc.adjust(LuminanceSettings{1, 0, 0}));
    doc.reset();
    EXPECT_EQ(pixelsOf(doc.workingImage()), shown);
}

// "Nothing selected" is a mask with every pixel at 0, however it got there:
// a selection taken away again counts, and a single selected pixel, even the
// last one, does not. With nothing selected each adjustment gives the same
// bytes as with everything selected.
TEST(Document, NothingSelectedAdjustsAsEverythingSelected) {
    struct Case {
        const char* name;
        std::function<bool(Document&)> adjust;
    };
    const Case cases[] = {
        {"luminance",
         [](Document& d) {
             return d.adjust(LuminanceSettings{0.3, -0.2, 0.45});
         }},
        {"balance",
         [](Document& d) {
             return d.adjust(BalanceSettings{{0.2, -0.3, 0.1}, {-0.4, 0.5, 0.2}});
         }},
        {"teinte",
         [](Document& d) {
             return d.adjust(TeinteSettings{0.6, -0.35});
         }},
        {"coloration",
         [](Document& d) {
             return d.adjust(ColorationSettings{200, 70});
         }},
    };
    // Larger than a few words of mask, with an odd count, so the test for
    // an empty mask meets its tail.
    const int w = 37, h = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document all, none;
        for (Document* d : {&all, &none}) {
            ImageData picture = newPicture(w, h);
            ASSERT_TRUE(d->takePicture(picture));
        }
        all.selectAll(77);
        // A selection drawn then taken away again.
        for (int i = 100; i < 200; ++i)
            none.mask()[i].alpha = 128;
        EXPECT_TRUE(none.hasSelection());
        for (int i = 100; i < 200; ++i)
            none.mask()[i].alpha = 0;
        EXPECT_FALSE(none.hasSelection());

        EXPECT_TRUE(c.adjust(all));
        EXPECT_TRUE(c.adjust(none));
        EXPECT_EQ(pixelsOf(none.workingImage()), pixelsOf(all.workingImage()));

        // Only the last pixel selected: only it changes.
        none.reset();
        none.mask()[w * h - 1].alpha = 1;
        EXPECT_TRUE(none.hasSelection());
        EXPECT_TRUE(c.adjust(none));
        const std::vector<unsigned char> base = pixelsOf(none.baseImage()),
                                         work = pixelsOf(none.workingImage());
        EXPECT_TRUE(std::equal(base.begin(), base.end() - 4, work.begin()));
        EXPECT_FALSE(std::equal(base.end() - 4, base.end(), work.end() - 4));
    }
}

TEST(Document, CommitAndResetKeepTheSelection) {
    Opened o;
    Document& doc = o.doc;
    const std::vector<unsigned char> start = pixelsOf(doc.baseImage());
    selectLeftHalf(doc);
    doc.adjust(BalanceSettings{{1, 0, 0}, {0, 0, 0}});
    const std::vector<unsigned char> adjusted = pixelsOf(doc.workingImage());
    ASSERT_NE(adjusted, start);

    doc.reset();
    EXPECT_EQ(pixelsOf(doc.workingImage()), start);
    EXPECT_EQ(doc.mask()[0].alpha, 128);

    doc.adjust(BalanceSettings{{1, 0, 0}, {0, 0, 0}});
    doc.commit();
    EXPECT_EQ(pixelsOf(doc.baseImage()), adjusted);
    EXPECT_EQ(pixelsOf(doc.workingImage()), adjusted);
    EXPECT_EQ(doc.mask()[0].alpha, 128);
    // After a commit, reset goes back to the committed picture.
    doc.adjust(TeinteSettings{0.5, 0.5});
    doc.reset();
    EXPECT_EQ(pixelsOf(doc.workingImage()), adjusted);

    doc.clearMask();
    EXPECT_EQ(doc.mask()[0].alpha, 0);
    doc.selectAll(77);
    EXPECT_EQ(doc.mask()[kW * kH - 1].alpha, 77);
}

// Saving writes what is shown and commits nothing (the pending adjustment,
// the selection and the base image stay), and clears the flag only when the
// file is written.
TEST(Document, SaveWritesThePictureAsShown) {
    Opened o;
    Document& doc = o.doc;
    selectLeftHalf(doc);
    doc.adjust(LuminanceSettings{-1, 0, 0});
    const std::vector<unsigned char> shown = pixelsOf(doc.workingImage());

    const std::vector<unsigned char> base = pixelsOf(doc.baseImage());
    ASSERT_EQ(doc.save(), 1);
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(pixelsOf(doc.baseImage()), base);
    EXPECT_EQ(pixelsOf(doc.workingImage()), shown);
    EXPECT_TRUE(doc.hasPending());
    EXPECT_EQ(doc.mask()[0].alpha, 128);
    ImageData back{0, 0, nullptr};
    ASSERT_TRUE(loadAnyImageFile(o.file.c_str(), &back));
    std::unique_ptr<unsigned char[]> owned(back.pixels);
    EXPECT_EQ(pixelsOf(&back), shown);

    // "Save as" in another format records the new file.
    const std::string bmp = o.dir.file("copy.bmp");
    doc.setModified(true);
    ASSERT_EQ(doc.saveAs(bmp.c_str(), 0, 100), 1);
    EXPECT_EQ(text(doc.completeFilename()), bmp);
    EXPECT_EQ(text(doc.filename()), "copy.bmp");
    EXPECT_EQ(text(doc.typeName()), "BMP");
    EXPECT_EQ(doc.savingType(), 0);
    EXPECT_FALSE(doc.modified());
    std::unique_ptr<char[]> type(typeFichier(bmp.c_str()));
    EXPECT_STREQ(type.get(), "BMP");

    // A failed write keeps the flag; the new file stays recorded so that
    // "Save" tries it again.
    doc.setModified(true);
    EXPECT_EQ(doc.saveAs(o.dir.file("none/x.png").c_str(), 2, 100), -1);
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(text(doc.filename()), "x.png");
    EXPECT_EQ(doc.save(), -1);
    EXPECT_TRUE(doc.modified());

    // An unknown saving type changes nothing.
    EXPECT_EQ(doc.saveAs(o.dir.file("y.gif").c_str(), 7, 100), -1);
    EXPECT_EQ(text(doc.filename()), "x.png");
}

// Undo and redo walk the accepted states with the pixels of both images and
// the modified flag right at each step; a pending adjustment goes first.
TEST(Document, UndoAndRedoWalkTheAcceptedStates) {
    Opened o;
    Document& doc = o.doc;
    const std::vector<unsigned char> start = pixelsOf(doc.baseImage());
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.redo());

    selectLeftHalf(doc);
    doc.adjust(LuminanceSettings{-1, 0, 0});
    doc.commit();
    const std::vector<unsigned char> first = pixelsOf(doc.baseImage());
    // One pixel in the far corner, written behind the history's back so
    // that only the accepted changes are steps here.
    std::memset(doc.mask(), 0, sizeof(PixelBW) * kW * kH);
    doc.mask()[kW * kH - 1].alpha = 255;
    doc.adjust(LuminanceSettings{1, 0, 0});
    doc.commit();
    const std::vector<unsigned char> second = pixelsOf(doc.baseImage());
    ASSERT_NE(first, start);
    ASSERT_NE(second, first);
    EXPECT_EQ(doc.historySteps(), 2u);
    // The steps hold what was done, not pixels: besides them the history
    // keeps the first picture and the one before the latest step.
    EXPECT_EQ(doc.history().checkpointCount(), 2u);
    EXPECT_GE(doc.historyBytes(), 2 * rgbaBytes(kW, kH));
    EXPECT_LT(doc.historyBytes(), 2 * rgbaBytes(kW, kH) + 2048);

    // A shown adjustment is undone first, as "Reset".
    doc.adjust(LuminanceSettings{-1, 0, 0});
    ASSERT_NE(pixelsOf(doc.workingImage()), second);
    struct Expect {
        bool (Document::*verb)();
        bool result;
        const std::vector<unsigned char>* pixels;
        bool modified;
    };
    const Expect walk[] = {
        {&Document::undo, true, &second, true},  {&Document::undo, true, &first, true},
        {&Document::undo, true, &start, false},  {&Document::undo, false, &start, false},
        {&Document::redo, true, &first, true},   {&Document::redo, true, &second, true},
        {&Document::redo, false, &second, true}, {&Document::undo, true, &first, true},
    };
    for (size_t i = 0; i < sizeof walk / sizeof walk[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((doc.*walk[i].verb)(), walk[i].result);
        EXPECT_EQ(pixelsOf(doc.baseImage()), *walk[i].pixels);
        EXPECT_EQ(pixelsOf(doc.workingImage()), *walk[i].pixels);
        EXPECT_EQ(doc.modified(), walk[i].modified);
    }

    // Redo over a shown adjustment drops the adjustment and steps forward.
    doc.adjust(LuminanceSettings{1, 0, 0});
    EXPECT_TRUE(doc.redo());
    EXPECT_EQ(pixelsOf(doc.workingImage()), second);
    EXPECT_TRUE(doc.undo());

    // A new accepted change drops the step ahead.
    doc.adjust(ColorationSettings{0.5, 0.5});
    doc.commit();
    EXPECT_FALSE(doc.canRedo());
    EXPECT_FALSE(doc.redo());
    EXPECT_EQ(doc.historySteps(), 2u);
    // Accepting what is already there records nothing.
    doc.commit();
    EXPECT_EQ(doc.historySteps(), 2u);
}

// The modified flag follows the save point: undoing back to what was saved
// clears it, stepping away sets it, and a save point cut off by a new
// change or dropped from the history is never reached again.
TEST(Document, ModifiedFollowsTheSavePoint) {
    Opened o;
    Document& doc = o.doc;
    selectLeftHalf(doc);
    doc.adjust(LuminanceSettings{-1, 0, 0});
    ASSERT_EQ(doc.save(), 1); // saved as shown, the adjustment still pending
    EXPECT_FALSE(doc.modified());
    EXPECT_TRUE(doc.hasPending());
    doc.commit(); // accepting what was saved leaves the picture saved
    EXPECT_FALSE(doc.modified());
    EXPECT_TRUE(doc.undo());
    EXPECT_TRUE(doc.modified()); // the opened state is not what the file holds now
    EXPECT_TRUE(doc.redo());
    EXPECT_FALSE(doc.modified());
    // Reset of an adjustment goes back to the saved pixels.
    doc.adjust(LuminanceSettings{1, 0, 0});
    EXPECT_TRUE(doc.modified());
    doc.reset();
    EXPECT_FALSE(doc.modified());

    // Undo past the save, then a new change: the saved state is out of reach.
    doc.undo();
    doc.adjust(TeinteSettings{0.5, 0.5});
    doc.commit();
    EXPECT_TRUE(doc.modified());
    doc.undo();
    EXPECT_TRUE(doc.modified());

    // A paste has no file: modified at every step, with a history of its own.
    ImageData pasted = newPicture();
    ASSERT_TRUE(doc.takePicture(pasted)); // the document now owns the pixels
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.historySteps(), 0u);
    EXPECT_TRUE(doc.modified());
    selectLeftHalf(doc);
    doc.adjust(LuminanceSettings{-1, 0, 0});
    doc.commit();
    EXPECT_TRUE(doc.undo());
    EXPECT_TRUE(doc.modified());

    // Opening starts a new history that is saved at its start.
    ASSERT_TRUE(doc.open(o.file.c_str()));
    EXPECT_EQ(doc.historySteps(), 0u);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.modified());
}

// The history keeps within its byte budget: the pictures it keeps between
// the first one and the one before the latest step go first, and every
// state is still reached by doing the steps again; when not even the
// first picture fits, the history starts again from the picture shown.
TEST(Document, HistoryKeepsToItsLimit) {
    EXPECT_GT(Document::defaultHistoryLimit(), 0u);
    EXPECT_LE(Document::defaultHistoryLimit(), size_t(1) << 30);

    Opened o;
    Document& doc = o.doc;
    const size_t picture = rgbaBytes(kW, kH);
    doc.selectAll(255);
    std::vector<std::vector<unsigned char>> states{pixelsOf(doc.baseImage())};
    for (double b : {0.2, 0.4, 0.6, 0.8}) {
        doc.adjust(LuminanceSettings{b, 0, 0});
        doc.commit();
        states.push_back(pixelsOf(doc.baseImage()));
    }
    EXPECT_EQ(doc.history().size(), 5u); // "Select all" and the four changes
    EXPECT_EQ(doc.history().checkpointCount(), 5u);
    // Room for the steps and two pictures: the first, and the one before
    // the latest step.
    doc.setHistoryLimit(doc.historyBytes() - 3 * picture);
    EXPECT_EQ(doc.history().checkpointCount(), 2u);
    EXPECT_EQ(doc.history().size(), 5u);
    for (size_t back = 4; back-- > 0;) {
        SCOPED_TRACE(back);
        EXPECT_TRUE(doc.undo());
        EXPECT_EQ(pixelsOf(doc.baseImage()), states[back]);
        EXPECT_EQ(pixelsOf(doc.workingImage()), states[back]);
        EXPECT_LE(doc.historyBytes(), doc.historyLimit());
    }
    EXPECT_TRUE(doc.undo()); // the selection
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.modified());
    for (size_t k = 1; k <= 4; ++k)
        EXPECT_TRUE(doc.redo());
    EXPECT_TRUE(doc.redo());
    EXPECT_EQ(pixelsOf(doc.baseImage()), states[4]);

    // Below one picture: the history goes, the picture stays.
    doc.setHistoryLimit(picture - 1);
    EXPECT_EQ(doc.historySteps(), 0u);
    EXPECT_EQ(pixelsOf(doc.baseImage()), states[4]);
    EXPECT_TRUE(doc.modified());
    doc.adjust(LuminanceSettings{-0.5, 0, 0});
    doc.commit();
    EXPECT_EQ(doc.historySteps(), 0u);
    EXPECT_EQ(doc.historyBytes(), 0u);
    EXPECT_NE(pixelsOf(doc.baseImage()), states[4]);
    EXPECT_FALSE(doc.undo());
}

// Found by the random sequences: the saved picture reached again by another
// way (saved with a change shown, the change accepted, undone, then made
// again) is not modified, and neither side of it is.
TEST(Document, TheSavedPictureReachedAgainIsNotModified) {
    Opened o;
    Document& doc = o.doc;
    ASSERT_EQ(doc.adjustment(), findAdjustment(kColoring));
    doc.setAdjustmentValue(0, 0); // Coloring moved: the picture turns grey
    ASSERT_TRUE(doc.modified());
    ASSERT_EQ(doc.save(), 1);
    doc.showAdjustment(findAdjustment(kColoring)); // accepts the grey picture
    EXPECT_FALSE(doc.modified());
    doc.undo();
    EXPECT_TRUE(doc.modified());
    doc.setAdjustmentValue(0, 0);
    EXPECT_FALSE(doc.modified());
    doc.setAdjustmentValue(0, 40);
    EXPECT_TRUE(doc.modified());
}
