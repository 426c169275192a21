// The thumbnail directory browser at the centre of the open and save
// dialogs: the entries of one folder as a grid of 200 x 40 cells in columns,
// scrolled horizontally, a folder icon for each folder and a 32 x 32
// thumbnail for each image file. Thumbnails are made on a thread of their
// own and shown as the owner collects them with putImage.
#ifndef VELMORA_FILEBROWSEUR_H
#define VELMORA_FILEBROWSEUR_H

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>

#include <memory>
#include <string>
#include <vector>

#include "callbackadapter.h"
#include "folder.h"
#include "imagedata.h"
#include "thumbnail.h"

// The folder icon: 32 x 27 RGB pixels, top row first, no padding.
struct FolderPicture {
    int width;
    int height;
    int bytesPerPixel;
    unsigned char pixels[32 * 27 * 3];
};
extern const FolderPicture folderImage;

// One cell of the browser; not a widget: the browser places and draws it.
class FileBrowseurItem {
public:
    FileBrowseurItem(int x, int y, int w, int h);
    ~FileBrowseurItem();
    FileBrowseurItem(const FileBrowseurItem&) = delete;
    FileBrowseurItem& operator=(const FileBrowseurItem&) = delete;

    // Bounded copies into texte / fullPath (1023 characters at most).
    void setTexte(char* text);
    void setFilename(char* path);
    void position(int x, int y) {
        itemX = x;
        itemY = y;
    }
    void positionX(int x) { itemX = x; }
    void positionY(int y) { itemY = y; }
    // Makes the 32 x 32 thumbnail of a readable image file here and now;
    // nothing for a folder. A picture format that is too large or does not
    // load shows a plain page instead.
    void putImage();
    // Takes a thumbnail made elsewhere (see ThumbnailMaker).
    void setThumbnail(ThumbnailKind kind, const char* type, const unsigned char* pixels);
    void draw();

    char texte[1024];    // shown name; folders end with a separator
    char fullPath[1024]; // folder + name (+ separator for a folder)
    char imageType[8];   // filled when the thumbnail is attempted
    bool highlighted;
    bool isFolder;
    bool hasThumbnail;
    bool showsPage; // a picture without a thumbnail: a plain page with its format
    bool fresh;     // got its thumbnail since the browser last drew it
    int thumbWidth, thumbHeight;
    unsigned char* thumbPixels; // 32 x 32 RGBA, new[], owned
    int itemX, itemY, itemW, itemH;
    Fl_Color highlightColour;
};

// One link of the browser's cell list, in listing order.
struct FileBrowseurNode {
    FileBrowseurItem* entry; // owned
    FileBrowseurNode* nextNode;
    FileBrowseurNode* prevNode;
    int row;    // 0-based within the column
    int column; // 0-based
    int index;  // listing index, 0-based
};

class FileBrowseur : public Fl_Group {
public:
    // Lists the user's home folder.
    FileBrowseur(int x, int y, int w, int h, const char* label = nullptr);
    ~FileBrowseur() override;

    void draw() override;
    int handle(int event) override;
    // The browser keeps its place and size when its window is resized.
    void resize(int, int, int, int) override {}

    // Relists the current folder: highlight, selection, scrolling and
    // thumbnail progress start over.
    void update();
    void updateWIN32();
    // Deletes every cell.
    void clear();
    FileBrowseurItem* trouverItem(int index);
    FileBrowseurItem* trouverItem(int row, int column);
    static void scrollbarCb(Fl_Scrollbar* bar, void* data);
    void scrollChange();

    // The listed folder (ends with a separator), the name of the file cell
    // last clicked (empty after a listing), and folder + text of the cell
    // last clicked. The buffers belong to the browser.
    char* getDirectory() { return currentDirectory; }
    char* getFilename() { return selectedName; }
    char* getFilenameComplet() { return selectedPath; }
    // Makes `path` absolute, adds a trailing separator when missing, lists
    // it. A path that does not fit the 1024-byte folder buffer is refused:
    // the browser relists the folder it had.
    void setDirectory(char* path);
    // Starts making the thumbnails of the listing in the background (the
    // cells on screen first) and shows those finished since the last call,
    // redrawing only their cells. Returns at once.
    void putImage();
    // True until every file cell of the listing has had its thumbnail tried.
    bool thumbnailsPending() const;
    // Waits (without handling events) at most `seconds` for the thumbnails
    // and shows them; for tests and benchmarks.
    void finishThumbnails(double seconds);
    // Chooses the file cell named `name` of the listing as a click on it
    // does (callback included) and scrolls it into view; false when the
    // listing has no such file.
    bool choose(const char* name);
    // True when the last callback came from the second click of a
    // double-click on the file cell the first click selected.
    bool doubleClicked() const { return fileDoubleClicked; }
    // Index of the first cell at the left edge of the view.
    int firstVisibleIndex() const;
    // How many cells draw() has drawn so far.
    long getCellsDrawn() const { return cellsDrawn; }

    int getItemCount() const { return itemCount; }
    int getRowsPerColumn() const { return rowsPerColumn; }
    int getHighlightedIndex() const { return highlightedIndex; }
    int getScrollTotal() const { return scrollTotal; }
    int getScrollOffset() const { return scrollOffset; }
    int getColumnWidth() const { return columnWidth; }
    int getRowHeight() const { return rowHeight; }

    Fl_Scrollbar* horizontalBar;

private:
    void appendNode(FileBrowseurItem* item, int row, int column, int index);
    // Index of the cell position under window point (ex, ey), -1 below the
    // cells; it may lie beyond the last cell.
    int indexAt(int ex, int ey) const;
    void setHighlight(int index);
    // Scrolls to `offset` (pixels, kept within the bar's range).
    void scrollTo(int offset);
    // Scrolls the least that shows the column of cell `index` whole.
    void showIndex(int index);
    // What a click on cell `index` does: a folder is listed, a file chosen;
    // then the callback. `second`: the click ends a double-click. False when
    // there is no such cell.
    bool open(int index, bool second);
    // The keys of a focused browser: arrows (up and down within a column,
    // left and right a column), Page Up/Down (a view's worth), Home, End,
    // Enter (opens a folder, chooses a file) and typed first letters.
    bool keyboard();
    // Cell index range [first, last) that intersects the view.
    void visibleRange(int& first, int& last) const;
    void drawCell(FileBrowseurItem* item);

    char currentDirectory[1024];
    char selectedName[1024];
    char selectedPath[2048];
    int itemCount;
    int rowsPerColumn;
    int highlightedIndex;
    FileBrowseurNode* firstNode;
    FileBrowseurNode* lastNode;
    int columnWidth;
    int rowHeight;
    int scrollFirst;
    int scrollTotal;
    int scrollOffset;
    int scrollWindow;
    int nextThumbnail;
    std::vector<FileBrowseurNode*> nodes; // by index, for direct lookup
    std::unique_ptr<ThumbnailMaker> maker;
    bool thumbnailsStarted;
    bool enteredFolder; // the last release entered a folder
    bool fileDoubleClicked;
    long cellsDrawn;
    // Letters typed in the last second, for jumping to a name.
    std::string typedPrefix;
    double typedAt = 0;
};

#endif
