/*
 * Lists one folder as a grid of cells and lets the user pick from it with the mouse or keys. Each
 * cell (FileBrowseurItem) holds a shown name, a full path and an optional icon, thumbnail or
 * format page, and draws itself. FileBrowseur fills a linked list of cells, plus a vector in the
 * same order for lookup by index, laying them down each column and then across. The scrollbar only
 * moves the cells' x positions. Thumbnails come from a ThumbnailMaker thread that the owner polls
 * through putImage(), and clicks or keys move the highlight, enter folders or select files, then
 * fire the widget callback.
 */
#include "filebrowseur.h"

#include <FL/filename.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <thread>

#include "imagecore.h"
#include "pathutil.h"

namespace {

// The scrollbar takes this strip at the bottom; row count and drawing clip both leave it out.
constexpr int kScrollbarHeight = 20;

// A closed folder seen from the front: a tab across the upper left, the body
// below it across the full width, a yellow and light grey checkerboard face,
// white and olive inner edges, a grey outline at the top and left and a
// black one at the right and bottom.
constexpr FolderPicture drawFolder() {
    // The pixel array starts zeroed and the loop below sets every one of its 32 x 27 pixels.
    FolderPicture p{32, 27, 3, {}};
    enum Colour { LightGrey, Yellow, White, Black, Grey, Olive };
    constexpr unsigned char rgb[6][3] = {{192, 192, 192}, {255, 255, 0}, {255, 255, 255},
                                         {0, 0, 0},       {128, 128, 128}, {128, 128, 0}};
    for (int y = 0; y < 27; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Neighbouring pixels alternate: (2,5) sums to 7, odd, so it is LightGrey; (2,4) is
            // Yellow.
            const Colour face = (x + y) % 2 == 0 ? Yellow : LightGrey;
            Colour c = White;
            // Rows 0 to 3 hold only the tab, columns 0 to 15; the white at (0,0) and (15,0) rounds
            // off its top corners.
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
            // Rows are packed with no padding: pixel (2,1) starts at byte (1 * 32 + 2) * 3 = 102.
            for (int k = 0; k < 3; ++k)
                p.pixels[(y * 32 + x) * 3 + k] = rgb[c][k];
        }
    }
    return p;
}

} // namespace

const FolderPicture folderImage = drawFolder();

// ---------------------------------------------------------------------------

FileBrowseurItem::FileBrowseurItem(int x, int y, int w, int h)
    : highlighted(false), isFolder(false), hasThumbnail(false), showsPage(false), fresh(false), thumbWidth(0),
      thumbHeight(0), thumbPixels(nullptr), itemX(x), itemY(y), itemW(w), itemH(h),
      highlightColour(FL_YELLOW) {
    // Empty strings, so a cell drawn before its setters are called shows no text.
    texte[0] = fullPath[0] = imageType[0] = '\0';
}

// thumbPixels is only ever allocated with new[] in setThumbnail, and copying is deleted, so each
// buffer has one owner.
FileBrowseurItem::~FileBrowseurItem() { delete[] thumbPixels; }

void FileBrowseurItem::setTexte(char* text) { copyBounded(texte, sizeof texte, text); }

void FileBrowseurItem::setFilename(char* path) { copyBounded(fullPath, sizeof fullPath, path); }

// Decodes synchronously on the calling thread, into a stack buffer that setThumbnail copies from.
void FileBrowseurItem::putImage() {
    if (isFolder)
        return;
    unsigned char pixels[kThumbnailBytes];
    char type[8];
    const ThumbnailKind kind = makeThumbnail(fullPath, type, pixels);
    setThumbnail(kind, type, pixels);
}

// The format name is kept for every kind, since a page shows it. Only a picture stores pixels;
// other kinds leave any earlier thumbnail as it was.
void FileBrowseurItem::setThumbnail(ThumbnailKind kind, const char* type, const unsigned char* pixels) {
    copyBounded(imageType, sizeof imageType, type);
    showsPage = kind == kThumbnailPage;
    if (kind != kThumbnailPicture)
        return;
    // The buffer is allocated once and reused when a cell gets a second thumbnail.
    if (!thumbPixels)
        thumbPixels = new unsigned char[kThumbnailBytes];
    std::memcpy(thumbPixels, pixels, kThumbnailBytes);
    // The thumbnail is square, and draw() reads it at 4 bytes a pixel, RGBA.
    thumbWidth = thumbHeight = kThumbnailSize;
    // Transparent parts over the canvas's checkerboard, as it shows them.
    composeOverCheckerboard(thumbPixels, ViewGeometry{thumbWidth, thumbHeight, 1.0, 0, 0, 0, 0});
    hasThumbnail = true;
}

namespace {

// A blank sheet with a folded corner, the format's name written on it: what
// a picture shows when it gets no thumbnail.
void drawPage(int x, int y, const char* type) {
    // A 26 x 32 sheet, shifted 3 pixels right so that it sits centred in the 32-pixel icon column.
    const int w = 26, h = 32, fold = 7;
    fl_color(FL_WHITE);
    // The two rectangles fill the sheet except for its upper right corner; the polygon adds the
    // slanted edge across that corner.
    fl_polygon(x + 3, y, x + 3 + w - fold, y, x + 3 + w, y + fold, x + 3 + w, y + h);
    fl_rectf(x + 3, y, w - fold, h);
    fl_rectf(x + 3, y + fold, w, h - fold);
    fl_color(FL_DARK3);
    // The outline runs at w - 1 and h - 1 so that it stays inside the filled area.
    fl_begin_loop();
    fl_vertex(x + 3, y);
    fl_vertex(x + 3 + w - fold, y);
    fl_vertex(x + 3 + w - 1, y + fold);
    fl_vertex(x + 3 + w - 1, y + h - 1);
    fl_vertex(x + 3, y + h - 1);
    fl_end_loop();
    // The crease of the folded corner: down from the top edge, then across to the right edge.
    fl_line(x + 3 + w - fold, y, x + 3 + w - fold, y + fold, x + 3 + w - 1, y + fold);
    fl_font(FL_HELVETICA_BOLD, 7);
    // The format name goes in the part below the fold and is clipped to the sheet.
    fl_draw(type, x + 3, y + 12, w, h - 12, FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
}

} // namespace

// Text starts 20 pixels in, or 34 beside a 32-pixel icon; the highlight fills only from there, so
// the icon keeps its background.
void FileBrowseurItem::draw() {
    fl_push_clip(itemX, itemY, itemW, itemH);
    int offset = 20;
    if (isFolder) {
        fl_draw_image(folderImage.pixels, itemX, itemY, folderImage.width, folderImage.height,
                      folderImage.bytesPerPixel);
        offset = 34;
    } else if (hasThumbnail) {
        fl_draw_image(thumbPixels, itemX, itemY, thumbWidth, thumbHeight, 4);
        offset = 34;
    } else if (showsPage) {
        drawPage(itemX, itemY, imageType);
        offset = 34;
    }
    fl_font(FL_TIMES, 12);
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
      scrollWindow(10), nextThumbnail(0), thumbnailsStarted(false), enteredFolder(false),
      fileDoubleClicked(false), cellsDrawn(0) {
    // The scrollbar is the group's only child; end() keeps widgets made afterwards out of the
    // group.
    horizontalBar = new Fl_Scrollbar(x, y + h - kScrollbarHeight, w, kScrollbarHeight);
    horizontalBar->type(FL_HORIZONTAL);
    horizontalBar->callback(widgetCallback<scrollbarCb>, this);
    end();
    selectedName[0] = selectedPath[0] = '\0';
    // The home folder must be set before update() lists it.
    homeDirectory(currentDirectory, sizeof currentDirectory);
    update();
    redraw();
}

FileBrowseur::~FileBrowseur() { clear(); }

// Every node and its cell are freed; nodes holds the same pointers, so it is emptied too.
// highlightedIndex is reset by updateWIN32, not here.
void FileBrowseur::clear() {
    FileBrowseurNode* node = firstNode;
    while (node) {
        FileBrowseurNode* next = node->nextNode;
        delete node->entry;
        delete node;
        node = next;
    }
    firstNode = lastNode = nullptr;
    nodes.clear();
    itemCount = 0;
    selectedName[0] = '\0';
}

void FileBrowseur::update() {
    // Thumbnails of the old listing stop here; one being decoded is thrown
    // away when it arrives.
    if (maker)
        maker->cancel();
    // Cleared so that the next putImage() builds a job list for the new listing.
    thumbnailsStarted = false;
    enteredFolder = fileDoubleClicked = false;
    clear();
    updateWIN32();
}

// Cells are appended in listing order, so nodes[index] is always the node with that index.
void FileBrowseur::appendNode(FileBrowseurItem* item, int row, int column, int index) {
    FileBrowseurNode* node = new FileBrowseurNode{item, nullptr, lastNode, row, column, index};
    if (lastNode)
        lastNode->nextNode = node;
    else
        firstNode = node;
    lastNode = node;
    nodes.push_back(node);
}

// Cell i goes in column i / rowsPerColumn, row i % rowsPerColumn. With h = 300: (300 - 20) / 40 =
// 7 rows, so cell 9 is column 1, row 2. Below a height of 60 there are no rows and every cell
// stays in column 0.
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
        // A folder gets a trailing separator on both its path and its shown name, and open()
        // relies on this.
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
        // scrollTotal counts only filled columns: 10 entries with 7 rows give 200, not 400.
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
    // The bar's window is a fixed 10 pixels, whatever the view's width.
    scrollWindow = 10;
    scrollTotal = total;
    horizontalBar->value(scrollOffset, scrollWindow, scrollFirst, scrollTotal);
    nextThumbnail = 0;
}

FileBrowseurItem* FileBrowseur::trouverItem(int index) {
    // Out of range, -1 included, gives null.
    return index >= 0 && index < static_cast<int>(nodes.size()) ? nodes[index]->entry : nullptr;
}

// Walks the list in order, so it costs time linear in the cell count.
FileBrowseurItem* FileBrowseur::trouverItem(int row, int column) {
    for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
        if (n->row == row && n->column == column)
            return n->entry;
    return nullptr;
}

void FileBrowseur::scrollbarCb(Fl_Scrollbar*, void* data) {
    static_cast<FileBrowseur*>(data)->scrollChange();
}

// Only x moves: rows keep their y. The maker is asked to work from the first visible cell next, so
// cells coming into view get their thumbnails first.
void FileBrowseur::scrollChange() {
    scrollOffset = static_cast<int>(horizontalBar->value());
    for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
        n->entry->positionX(x() + n->column * columnWidth - scrollOffset);
    if (maker && thumbnailsStarted)
        maker->prefer(firstVisibleIndex());
    redraw();
}

void FileBrowseur::setDirectory(char* path) {
    char absolute[kPathBufferSize];
    // A null path is read as empty.
    fl_filename_absolute(absolute, sizeof absolute, path ? path : "");
    const size_t n = std::strlen(absolute);
    const char sep[2] = {kPathSeparator, '\0'};
    // The separator is added only when there is room for it, so "/tmp" becomes "/tmp/".
    if (n > 0 && n < sizeof absolute - 1 && absolute[n - 1] != kPathSeparator)
        appendBounded(absolute, sizeof absolute, sep);
    // Refuse what does not fit rather than list a cut path.
    if (n > 0 && std::strlen(absolute) < sizeof currentDirectory)
        copyBounded(currentDirectory, sizeof currentDirectory, absolute);
    // Relists even when the path was refused, which restarts the current folder's listing.
    update();
    redraw();
}

int FileBrowseur::firstVisibleIndex() const {
    // For example, offset 450, columns 200 wide and 7 rows: column 2, index 14.
    return rowsPerColumn > 0 ? (scrollOffset / columnWidth) * rowsPerColumn : 0;
}

void FileBrowseur::visibleRange(int& first, int& last) const {
    first = last = 0;
    if (rowsPerColumn <= 0)
        return;
    // For offset 450 and width 500: columns 2 to (949 / 200) = 4, so cells [14, 35), capped at
    // itemCount.
    const int firstColumn = std::max(0, scrollOffset / columnWidth);
    const int lastColumn = (scrollOffset + w() - 1) / columnWidth; // inclusive
    first = std::min(itemCount, firstColumn * rowsPerColumn);
    last = std::min(itemCount, (lastColumn + 1) * rowsPerColumn);
}

bool FileBrowseur::thumbnailsPending() const {
    // Pending before the first start, and afterwards while the maker is still busy.
    return nextThumbnail < itemCount && (!thumbnailsStarted || !maker || maker->busy());
}

void FileBrowseur::putImage() {
    if (itemCount == 0 || nextThumbnail >= itemCount)
        return;
    // Folders get no job. The first visible cell is passed as the place to begin.
    if (!thumbnailsStarted) {
        std::vector<ThumbnailJob> jobs;
        for (FileBrowseurNode* n = firstNode; n; n = n->nextNode)
            if (!n->entry->isFolder)
                jobs.push_back({n->index, n->entry->fullPath});
        if (!maker)
            maker.reset(new ThumbnailMaker);
        maker->start(std::move(jobs), firstVisibleIndex());
        thumbnailsStarted = true;
    }
    std::vector<std::unique_ptr<ThumbnailDone>> done;
    maker->take(done);
    int first = 0, last = 0;
    visibleRange(first, last);
    for (const auto& d : done) {
        FileBrowseurItem* item = trouverItem(d->index);
        if (!item)
            continue;
        item->setThumbnail(d->kind, d->type, d->pixels);
        // Only the cells that changed are drawn again, not the whole grid.
        if (d->kind != kThumbnailNone && d->index >= first && d->index < last) {
            item->fresh = true;
            damage(FL_DAMAGE_USER1, item->itemX, item->itemY, item->itemW, item->itemH);
        }
    }
    // Once the maker is idle, later calls return at the first test.
    if (!maker->busy())
        nextThumbnail = itemCount;
}

// Polls every 2 milliseconds.
void FileBrowseur::finishThumbnails(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    putImage();
    while (thumbnailsPending() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        putImage();
    }
}

void FileBrowseur::drawCell(FileBrowseurItem* item) {
    item->fresh = false;
    item->draw();
    ++cellsDrawn;
}

// Within the clip, only the range from visibleRange is ever drawn, and that range never passes
// itemCount, which is nodes.size().
void FileBrowseur::draw() {
    // Cells are drawn only where they meet the view: a folder of thousands
    // of files would otherwise put coordinates beyond what the X server can
    // address (16 bits), which wrap round and draw names over each other.
    int first = 0, last = 0;
    visibleRange(first, last);
    fl_push_clip(x(), y(), w(), h() - kScrollbarHeight);
    // Only a damage consisting of FL_DAMAGE_USER1 alone takes the partial path; any other bit set
    // redraws the whole grid.
    if (damage() == FL_DAMAGE_USER1) { // new thumbnails only
        for (int i = first; i < last; ++i) {
            FileBrowseurItem* item = nodes[i]->entry;
            if (!item->fresh)
                continue;
            // The cell is cleared first, as the new thumbnail and the text are drawn over what was
            // there.
            fl_color(FL_WHITE);
            fl_rectf(item->itemX, item->itemY, item->itemW, item->itemH);
            drawCell(item);
        }
        fl_pop_clip();
        return;
    }
    fl_pop_clip();
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    draw_child(*horizontalBar);
    fl_push_clip(x(), y(), w(), h() - kScrollbarHeight);
    for (int i = first; i < last; ++i)
        drawCell(nodes[i]->entry);
    fl_pop_clip();
}

int FileBrowseur::indexAt(int ex, int ey) const {
    // For x() = 0, ex = 250 and offset 200: dx = 450, column 2; ey = 90 gives row 2; the index is
    // 2 * 7 + 2 = 16.
    const int dx = ex - x() + scrollOffset;
    const int dy = ey - y();
    // Points in the scrollbar strip, or in the leftover below the last row, give -1.
    if (dy < 0 || dx < 0 || dy >= rowsPerColumn * rowHeight)
        return -1;
    return (dx / columnWidth) * rowsPerColumn + dy / rowHeight;
}

void FileBrowseur::setHighlight(int index) {
    if (index == highlightedIndex)
        return;
    if (FileBrowseurItem* old = trouverItem(highlightedIndex))
        old->highlighted = false;
    // Any index outside the listing clears the highlight.
    if (index >= 0 && index < itemCount) {
        highlightedIndex = index;
        if (FileBrowseurItem* item = trouverItem(index))
            item->highlighted = true;
    } else {
        highlightedIndex = -1;
    }
    redraw();
}

void FileBrowseur::scrollTo(int offset) {
    // With scrollTotal 200 and window 10 the offset stays between 0 and 190.
    const int most = std::max(0, scrollTotal - scrollWindow);
    horizontalBar->value(std::clamp(offset, 0, most), scrollWindow, scrollFirst, scrollTotal);
    // scrollChange reads back the clamped value from the bar.
    scrollChange();
}

void FileBrowseur::showIndex(int index) {
    if (index < 0 || index >= itemCount || rowsPerColumn <= 0)
        return;
    // For cell 16 with 7 rows, column 2 starts at 400. With offset 0 and width 500, 600 passes
    // 500, so it scrolls to 100.
    const int left = (index / rowsPerColumn) * columnWidth;
    if (left < scrollOffset)
        scrollTo(left);
    else if (left + columnWidth > scrollOffset + w())
        scrollTo(left + columnWidth - w());
}

bool FileBrowseur::open(int index, bool second) {
    FileBrowseurItem* item = trouverItem(index);
    if (!item)
        return false;
    // Compared before selectedName is overwritten below, so a second click on the same file is
    // recognised.
    const bool sameFile = selectedName[0] != '\0' && std::strcmp(selectedName, item->texte) == 0;
    copyBounded(selectedPath, sizeof selectedPath, currentDirectory);
    appendBounded(selectedPath, sizeof selectedPath, item->texte);
    if (fl_filename_isdir(selectedPath)) {
        // Listed cells always fit: fullPath holds the same text.
        copyBounded(currentDirectory, sizeof currentDirectory, selectedPath);
        selectedName[0] = '\0';
        // update() frees `item`, so nothing reads it after this.
        update();
        enteredFolder = true;
        redraw();
    } else {
        enteredFolder = false;
        fileDoubleClicked = second && sameFile;
        copyBounded(selectedName, sizeof selectedName, item->texte);
    }
    // The callback runs for both folders and files. fileDoubleClicked is cleared right after it,
    // so doubleClicked() holds only during the callback.
    do_callback();
    fileDoubleClicked = false;
    return true;
}

bool FileBrowseur::choose(const char* name) {
    for (int i = 0; i < itemCount; ++i) {
        FileBrowseurItem* item = trouverItem(i);
        // Folders are skipped, so a name matches only a file cell.
        if (!item->isFolder && std::strcmp(item->texte, name) == 0) {
            setHighlight(i);
            showIndex(i);
            // second is false: a chosen name never counts as a double-click.
            return open(i, false);
        }
    }
    return false;
}

bool FileBrowseur::keyboard() {
    // With a modifier held, keys are passed on for shortcuts.
    if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))
        return false;
    const int key = Fl::event_key();
    const int last = itemCount - 1;
    const int at = highlightedIndex;
    // The cells run down each column, then on to the next column.
    const int page = rowsPerColumn * std::max(1, w() / columnWidth);
    // The arrow, paging and Enter key codes all lie above 0x7e, so they clear the prefix too.
    if (key < 0x20 || key > 0x7e)
        typedPrefix.clear(); // a move ends the name being typed
    int next = -1;
    switch (key) {
    case FL_Up: next = at - 1; break;
    case FL_Down: next = at + 1; break;
    case FL_Left: next = at - rowsPerColumn; break;
    // With nothing highlighted, Right and Page Down start at the first cell; Up from -1 gives -2,
    // which is clamped to 0 below.
    case FL_Right: next = at < 0 ? 0 : at + rowsPerColumn; break;
    case FL_Page_Up: next = at - page; break;
    case FL_Page_Down: next = at < 0 ? 0 : at + page; break;
    case FL_Home: next = 0; break;
    case FL_End: next = last; break;
    case FL_Enter:
    case FL_KP_Enter: {
        // A folder opens, a file is chosen; Enter on the file already chosen
        // is left to the dialog (its "OK").
        FileBrowseurItem* item = trouverItem(at);
        // Returning false passes Enter on to the group's handler.
        if (!item || (!item->isFolder && std::strcmp(selectedName, item->texte) == 0))
            return false;
        open(at, false);
        if (!enteredFolder)
            return true;
        // After entering a folder, the first cell of the new listing is highlighted.
        setHighlight(itemCount > 0 ? 0 : -1);
        return true;
    }
    default: {
        // Typed letters go to the next name that starts with them.
        const char* typed = Fl::event_text();
        if (Fl::event_length() != 1 || static_cast<unsigned char>(typed[0]) <= ' ' || itemCount == 0)
            return false;
        // Time in seconds; a gap of more than one second starts a new prefix.
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (now - typedAt > 1.0)
            typedPrefix.clear();
        typedAt = now;
        typedPrefix += typed[0];
        // A new search starts after the cell shown; the same letter again
        // goes on to the next name with it.
        const bool repeat = typedPrefix.size() == 2 && typedPrefix[0] == typedPrefix[1];
        // "aa" becomes "a" again and searches from the next cell, so repeating a letter steps
        // through every name starting with it.
        if (repeat)
            typedPrefix.resize(1);
        // A longer prefix searches from the current cell, so it stays put while that cell still
        // matches.
        const int from = typedPrefix.size() == 1 ? at + 1 : std::max(at, 0);
        for (int k = 0; k < itemCount; ++k) {
            // The search wraps past the last cell to the first.
            const int i = (from + k) % itemCount;
            if (strncasecmp(trouverItem(i)->texte, typedPrefix.c_str(), typedPrefix.size()) == 0) {
                setHighlight(i);
                showIndex(i);
                return true;
            }
        }
        // The key is used up even when no name matches.
        return true;
    }
    }
    if (itemCount == 0)
        return true;
    next = std::clamp(next, 0, last);
    setHighlight(next);
    showIndex(next);
    return true;
}

int FileBrowseur::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        // Accepting focus lets keyboard events reach this widget.
        return 1; // the keys move the highlight
    case FL_PUSH:
        // Clicks on the scrollbar leave focus where it was.
        if (!Fl::event_inside(horizontalBar))
            take_focus();
        return Fl_Group::handle(event);
    case FL_KEYBOARD:
        return keyboard() ? 1 : Fl_Group::handle(event);
    case FL_MOUSEWHEEL: {
        // The list runs sideways: either wheel moves it a column a notch.
        const int notches = Fl::event_dy() != 0 ? Fl::event_dy() : Fl::event_dx();
        if (notches == 0)
            return 0;
        // A notch is one column: 3 notches move 600 pixels, clamped by scrollTo.
        scrollTo(scrollOffset + notches * columnWidth);
        // The cells moved under the pointer, so the highlight follows the one now there.
        setHighlight(indexAt(Fl::event_x(), Fl::event_y()));
        return 1;
    }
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
        // The second click of a double-click on a folder falls on the
        // listing the first click opened: it must not enter a second folder.
        const bool second = Fl::event_clicks() > 0;
        if (second && enteredFolder)
            return 1;
        // A release below the cells gives -1, for which open() returns false before the callback.
        open(highlightedIndex, second);
        return 1;
    }
    default:
        return Fl_Group::handle(event);
    }
}
