#include "filebrowseur.h"

#include <FL/filename.H>
#include <FL/fl_draw.H>

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>

#include "callbackadapter.h"
#include "fichier.h"
#include "imagecheck.h"
#include "imagecore.h"
#include "pathutil.h"

namespace {

constexpr int kScrollbarHeight = 20;
constexpr int kThumbSize = 32;

// A closed folder seen from the front: a tab across the upper left, the body
// below it across the full width, a yellow and light grey checkerboard face,
// white and olive inner edges, a grey outline at the top and left and a
// black one at the right and bottom.
constexpr FolderPicture drawFolder() {
    FolderPicture p{32, 27, 3, {}};
    enum Colour { LightGrey, Yellow, White, Black, Grey, Olive };
    constexpr unsigned char rgb[6][3] = {{192, 192, 192}, {255, 255, 0}, {255, 255, 255},
                                         {0, 0, 0},       {128, 128, 128}, {128, 128, 0}};
    for (int y = 0; y < 27; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Colour face = (x + y) % 2 == 0 ? Yellow : LightGrey;
            Colour c = White;
            if (y < 4) { // the tab, white beside it
                if (x > 15 || (y == 0 && (x == 0 || x == 15)))
                    c = White;
                else if (y == 0 || x == 0)
                    c = Grey;
                else if (x == 15)
                    c = Black;
                else if (x == 1)
                    c = White;
                else
                    c = face;
            } else if (x == 31 || y == 26) {
                c = Black;
            } else if (x == 0 || y == 4) {
                c = Grey;
            } else if (x == 30 || y == 25) {
                c = Olive;
            } else if (x == 1 || y == 5) {
                c = White;
            } else {
                c = face;
            }
            for (int k = 0; k < 3; ++k)
                p.pixels[(y * 32 + x) * 3 + k] = rgb[c][k];
        }
    }
    return p;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void jpegSilent(j_common_ptr, int) {}

// Decodes a JPEG at the smallest of 1/8, 1/4, 1/2 and full size that keeps
// at least `minSize` pixels along both sides. Everything lives in plain
// buffers outside the setjmp frame so that an error leaks nothing.
bool decodeReduced(std::FILE* file, int minSize, std::vector<unsigned char>& rgb, int& w, int& h) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB &&
        info.jpeg_color_space != JCS_GRAYSCALE) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.scale_num = 1;
    info.scale_denom = 1;
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((info.image_width + denom - 1) / denom >= static_cast<unsigned>(minSize) &&
            (info.image_height + denom - 1) / denom >= static_cast<unsigned>(minSize)) {
            info.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || !pixelCountAcceptable(info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    try {
        rgb.resize(static_cast<size_t>(w) * h * 3);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(info.output_scanline) * w * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

const FolderPicture folderImage = drawFolder();

bool loadJpegThumbnailSource(const char* path, int minSize, ImageData* out) {
    // The same structural checks as the JPEG loader: a regular file, a frame
    // within the size limit, a bounded number of scans and an end marker.
    if (!out || !checkJpegFile(path))
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    const bool ok = decodeReduced(file, minSize, rgb, w, h);
    std::fclose(file);
    if (!ok)
        return false;
    unsigned char* px = new (std::nothrow) unsigned char[rgbaBytes(w, h)];
    if (!px)
        return false;
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        px[i * 4] = rgb[i * 3];
        px[i * 4 + 1] = rgb[i * 3 + 1];
        px[i * 4 + 2] = rgb[i * 3 + 2];
        px[i * 4 + 3] = 255;
    }
    *out = ImageData{w, h, px};
    return true;
}

bool listDirectory(const char* directory, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* dir = opendir(directory);
    if (!dir)
        return false;
    std::string path;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        path.assign(directory).append(e->d_name);
        entries.push_back({e->d_name, fl_filename_isdir(path.c_str()) != 0});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

void homeDirectory(char* out, size_t size) {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !copyBounded(out, size, home)) {
        copyBounded(out, size, "/");
        return;
    }
    const size_t n = std::strlen(out);
    if (out[n - 1] != kPathSeparator) {
        const char sep[2] = {kPathSeparator, '\0'};
        if (!appendBounded(out, size, sep))
            copyBounded(out, size, "/");
    }
}

// ---------------------------------------------------------------------------

FileBrowseurItem::FileBrowseurItem(int x, int y, int w, int h)
    : highlighted(false), isFolder(false), hasThumbnail(false), thumbWidth(0), thumbHeight(0),
      thumbPixels(nullptr), itemX(x), itemY(y), itemW(w), itemH(h), highlightColour(FL_YELLOW) {
    texte[0] = fullPath[0] = imageType[0] = '\0';
}

FileBrowseurItem::~FileBrowseurItem() { delete[] thumbPixels; }

void FileBrowseurItem::setTexte(char* text) { copyBounded(texte, sizeof texte, text); }

void FileBrowseurItem::setFilename(char* path) { copyBounded(fullPath, sizeof fullPath, path); }

void FileBrowseurItem::putImage() {
    if (isFolder)
        return;
    std::unique_ptr<char[]> type(typeFichier(fullPath));
    copyBounded(imageType, sizeof imageType, type.get());
    ImageData image{0, 0, nullptr};
    // A JPEG photo is decoded at a reduced size, which is many times faster
    // than decoding all of it; whatever that decoder refuses goes through
    // the ordinary loader.
    const bool reduced =
        std::strcmp(imageType, "JPEG") == 0 && loadJpegThumbnailSource(fullPath, kThumbSize, &image);
    if (!reduced && !loadImageFile(fullPath, imageType, &image))
        return;
    std::unique_ptr<unsigned char[]> decoded(image.pixels);
    unsigned char* thumb = new unsigned char[rgbaBytes(kThumbSize, kThumbSize)];
    scaleRGBA(image, kThumbSize, kThumbSize, thumb);
    delete[] thumbPixels;
    thumbPixels = thumb;
    thumbWidth = thumbHeight = kThumbSize;
    hasThumbnail = true;
}

void FileBrowseurItem::draw() {
    fl_font(FL_TIMES, 12);
    fl_push_clip(itemX, itemY, itemW, itemH);
    int offset = 20;
    if (isFolder) {
        fl_draw_image(folderImage.pixels, itemX, itemY, folderImage.width, folderImage.height,
                      folderImage.bytesPerPixel);
        offset = 34;
    } else if (hasThumbnail) {
        fl_draw_image(thumbPixels, itemX, itemY, thumbWidth, thumbHeight, 4);
        offset = 34;
    }
    if (highlighted) {
        fl_color(highlightColour);
        fl_rectf(itemX + offset, itemY, itemW - offset, itemH);
    }
    fl_color(FL_BLACK);
    fl_draw(texte, itemX + offset, itemY + 15);
    fl_pop_clip();
}

// ---------------------------------------------------------------------------

FileBrowseur::FileBrowseur(int x, int y, int w, int h, const char* label)
    : Fl_Group(x, y, w, h, label), itemCount(0), rowsPerColumn(0), highlightedIndex(-1), firstNode(nullptr),
      lastNode(nullptr), columnWidth(200), rowHeight(40), scrollFirst(0), scrollTotal(0), scrollOffset(0),
      scrollWindow(10), nextThumbnail(0) {
    horizontalBar = new Fl_Scrollbar(x, y + h - kScrollbarHeight, w, kScrollbarHeight);
    horizontalBar->type(FL_HORIZONTAL);
    horizontalBar->callback(adaptCallback<scrollbarCb>, this);
    end();
    selectedName[0] = selectedPath[0] = '\0';
    homeDirectory(currentDirectory, sizeof currentDirectory);
    update();
    redraw();
}

FileBrowseur::~FileBrowseur() { clear(); }

void FileBrowseur::clear() {
    FileBrowseurNode* node = firstNode;
    while (node) {
        FileBrowseurNode* next = node->nextNode;
        delete node->entry;
        delete node;
        node = next;
    }
    firstNode = lastNode = nullptr;
    itemCount = 0;
    selectedName[0] = '\0';
}

void FileBrowseur::update() {
    clear();
    updateWIN32();
}

void FileBrowseur::appendNode(FileBrowseurItem* item, int row, int column, int index) {
    FileBrowseurNode* node = new FileBrowseurNode{item, nullptr, lastNode, row, column, index};
    if (lastNode)
        lastNode->nextNode = node;
    else
        firstNode = node;
    lastNode = node;
}

void FileBrowseur::updateWIN32() {
    itemCount = 0;
    int column = 0, row = 0, total = 0;
    rowsPerColumn = (h() - kScrollbarHeight) / rowHeight;
    std::vector<DirectoryEntry> entries;
    listDirectory(currentDirectory, entries);
    const char sep[2] = {kPathSeparator, '\0'};
    for (DirectoryEntry& e : entries) {
        char name[1024], path[1024];
        // An entry whose name or path does not fit the cell's buffers is
        // left out: a cut path would name another file.
        bool fits = copyBounded(name, sizeof name, e.name.c_str()) &&
                    copyBounded(path, sizeof path, currentDirectory) && appendBounded(path, sizeof path, name);
        if (fits && e.isFolder)
            fits = appendBounded(path, sizeof path, sep) && appendBounded(name, sizeof name, sep);
        if (!fits)
            continue;
        FileBrowseurItem* item =
            new FileBrowseurItem(x() + columnWidth * column, y() + rowHeight * row, columnWidth, rowHeight);
        item->isFolder = e.isFolder;
        item->setFilename(path);
        item->setTexte(name);
        appendNode(item, row, column, itemCount);
        ++row;
        ++itemCount;
        if (rowsPerColumn > 0 && row == rowsPerColumn) {
            row = 0;
            ++column;
            total += columnWidth;
        }
    }
    highlightedIndex = -1;
    selectedName[0] = '\0';
    scrollFirst = 0;
    scrollOffset = 0;
    scrollWindow = 10;
    scrollTotal = total;
    horizontalBar->value(scrollOffset, scrollWindow, scrollFirst, scrollTotal);
    nextThumbnail = 0;
}

FileBrowseurItem* FileBrowseur::trouverItem(int index) {
    for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
        if (n->index == index)
            return n->entry;
    return nullptr;
}

FileBrowseurItem* FileBrowseur::trouverItem(int row, int column) {
    for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
        if (n->row == row && n->column == column)
            return n->entry;
    return nullptr;
}

void FileBrowseur::scrollbarCb(Fl_Scrollbar*, void* data) {
    static_cast<FileBrowseur*>(data)->scrollChange();
}

void FileBrowseur::scrollChange() {
    scrollOffset = static_cast<int>(horizontalBar->value());
    for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
        n->entry->positionX(x() + n->column * columnWidth - scrollOffset);
    redraw();
}

void FileBrowseur::setDirectory(char* path) {
    char absolute[kPathBufferSize];
    fl_filename_absolute(absolute, sizeof absolute, path ? path : "");
    const size_t n = std::strlen(absolute);
    const char sep[2] = {kPathSeparator, '\0'};
    if (n > 0 && n < sizeof absolute - 1 && absolute[n - 1] != kPathSeparator)
        appendBounded(absolute, sizeof absolute, sep);
    // Refuse what does not fit rather than list a cut path.
    if (n > 0 && std::strlen(absolute) < sizeof currentDirectory)
        copyBounded(currentDirectory, sizeof currentDirectory, absolute);
    update();
    redraw();
}

void FileBrowseur::putImage() {
    if (itemCount == 0 || nextThumbnail >= itemCount)
        return;
    if (FileBrowseurItem* item = trouverItem(nextThumbnail)) {
        item->putImage();
        redraw();
    }
    ++nextThumbnail;
}

void FileBrowseur::draw() {
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    draw_child(*horizontalBar);
    fl_push_clip(x(), y(), w(), h() - kScrollbarHeight);
    for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
        n->entry->draw();
    fl_pop_clip();
}

int FileBrowseur::indexAt(int ex, int ey) const {
    const int dx = ex - x() + scrollOffset;
    const int dy = ey - y();
    if (dy < 0 || dx < 0 || dy >= rowsPerColumn * rowHeight)
        return -1;
    return (dx / columnWidth) * rowsPerColumn + dy / rowHeight;
}

void FileBrowseur::setHighlight(int index) {
    if (index == highlightedIndex)
        return;
    if (FileBrowseurItem* old = trouverItem(highlightedIndex))
        old->highlighted = false;
    if (index >= 0 && index < itemCount) {
        highlightedIndex = index;
        if (FileBrowseurItem* item = trouverItem(index))
            item->highlighted = true;
    } else {
        highlightedIndex = -1;
    }
    redraw();
}

int FileBrowseur::handle(int event) {
    switch (event) {
    case FL_ENTER:
    case FL_MOVE:
        setHighlight(indexAt(Fl::event_x(), Fl::event_y()));
        return 1;
    case FL_LEAVE:
        if (highlightedIndex >= 0)
            setHighlight(-1);
        return 1;
    case FL_RELEASE: {
        // The toolkit delivers the last pointer motion late, after a quick
        // move-and-click: take the cell under the release itself.
        setHighlight(indexAt(Fl::event_x(), Fl::event_y()));
        FileBrowseurItem* item = trouverItem(highlightedIndex);
        if (!item)
            return 1;
        copyBounded(selectedPath, sizeof selectedPath, currentDirectory);
        appendBounded(selectedPath, sizeof selectedPath, item->texte);
        if (fl_filename_isdir(selectedPath)) {
            // Listed cells always fit: fullPath holds the same text.
            copyBounded(currentDirectory, sizeof currentDirectory, selectedPath);
            selectedName[0] = '\0';
            update();
            redraw();
        } else {
            copyBounded(selectedName, sizeof selectedName, item->texte);
        }
        do_callback();
        return 1;
    }
    default:
        return Fl_Group::handle(event);
    }
}
