// The thumbnail directory browser at the centre of the open and save
// dialogs: the entries of one folder as a grid of 200 x 40 cells in columns,
// scrolled horizontally, a folder icon for each folder and a 32 x 32
// thumbnail for each image file, made one per call of putImage.
#ifndef VELMORA_FILEBROWSEUR_H
#define VELMORA_FILEBROWSEUR_H

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>

#include <string>
#include <vector>

#include "imagedata.h"

// The folder icon: 32 x 27 RGB pixels, top row first, no padding.
struct FolderPicture {
    int width;
    int height;
    int bytesPerPixel;
    unsigned char pixels[32 * 27 * 3];
};
extern const FolderPicture folderImage;

// One entry of a folder as the browser lists it.
struct DirectoryEntry {
    std::string name; // the entry's own name, no separator
    bool isFolder;
};

// The entries of `directory` (which ends with a separator), without the
// names that begin with a full stop, sorted by name (letter case ignored,
// ties broken by the exact bytes). Returns false with an empty list when the
// folder cannot be read. Needs no display.
bool listDirectory(const char* directory, std::vector<DirectoryEntry>& entries);

// Reads the JPEG at `path` reduced by 8, 4 or 2 (the most that leaves at
// least `minSize` pixels along both sides) for making a thumbnail, with the
// JPEG loader's guards. Returns true with a new[] RGBA buffer in `out` (the
// caller owns it); false for anything else, `out` untouched. Needs no display.
bool loadJpegThumbnailSource(const char* path, int minSize, ImageData* out);

// The user's home folder with a trailing separator ("/" when $HOME is unset,
// empty or too long for `size`). Needs no display.
void homeDirectory(char* out, size_t size);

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
    // Makes the 32 x 32 thumbnail of a readable image file; nothing for a
    // folder or a file that does not load.
    void putImage();
    void draw();

    char texte[1024];    // shown name; folders end with a separator
    char fullPath[1024]; // folder + name (+ separator for a folder)
    char imageType[8];   // filled when the thumbnail is attempted
    bool highlighted;
    bool isFolder;
    bool hasThumbnail;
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
    // Makes at most one thumbnail, the next in cell order.
    void putImage();
    bool thumbnailsPending() const { return nextThumbnail < itemCount; }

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
};

#endif
