// "File" > "Open recent": the last pictures opened or saved, from the
// desktop's recently-used list (recentfiles.h). A picture whose file is gone
// shows greyed out. Choosing one opens it as "Load image" does, after the
// same question about unsaved work.
#ifndef VELMORA_RECENTMENU_H
#define VELMORA_RECENTMENU_H

#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <functional>
#include <string>
#include <vector>

#include "recentfiles.h"

class MainInterface;

// The submenu's entries. The menu table's "Open recent" entry points at
// items(), whose address stays the same for the object's life; refresh()
// rewrites the entries in place.
class RecentMenu {
  public:
    explicit RecentMenu(MainInterface* ui);
    RecentMenu(const RecentMenu&) = delete;
    RecentMenu& operator=(const RecentMenu&) = delete;

    Fl_Menu_Item* items() { return menu; }

    // Reads the list again when its file changed since the last read (or
    // always, with `force`), and checks again which pictures still exist.
    void refresh(bool force = false);

    // Records `path` (a picture of type `typeName`, "PNG" ...) as opened or
    // saved now, then shows the list again. The list is left alone when it
    // cannot be read.
    void add(const char* path, const char* typeName);

    // The pictures shown, newest first.
    const std::vector<RecentFile>& files() const { return shown; }

  private:
    static void chosenCb(Fl_Widget*, void* slot);
    void fill();

    struct Slot {
        RecentMenu* owner;
        size_t index;
    };
    MainInterface* ui;
    std::vector<RecentFile> shown;
    std::string labels[kRecentFilesShown];
    Slot slots[kRecentFilesShown];
    Fl_Menu_Item menu[kRecentFilesShown + 1];
    // The list file as last read: its path, change time and size.
    std::string readPath;
    long long readChange = -1, readSize = -1;
};

// A menu bar that runs `beforeOpen` when a click is about to open one of its
// menus, so that what they show is current.
class RefreshingMenuBar : public Fl_Menu_Bar {
  public:
    RefreshingMenuBar(int x, int y, int w, int h) : Fl_Menu_Bar(x, y, w, h) {}
    std::function<void()> beforeOpen;
    int handle(int event) override;
};

// The label of a recent picture's entry: its number as the entry's key
// ("&1" to "&9", then "1&0"), then the path with the home folder shown as
// "~". The toolkit draws '&' as the underline of the next character and '@'
// as the start of a symbol, so both are doubled; '/', '\' and '_' have no
// meaning in an entry's own label and stay as they are.
std::string recentMenuLabel(size_t index, const std::string& path, const char* home);

// Records an opened or saved picture in the recent list and the menu.
void noteRecentFile(MainInterface* ui, const char* path, const char* typeName);

#endif
