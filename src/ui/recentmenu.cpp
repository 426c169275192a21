/*
 * Keeps the "Open recent" submenu in step with the recently-used list file. refresh() reads the
 * list again only when the file's path, change time or size differ from the last read; otherwise
 * it only checks again which listed pictures exist. fill() then rewrites the fixed menu table in
 * place. add() records a picture and forces a read. Each entry's user data is a Slot holding this
 * menu and the entry's index, which is how the static chosenCb finds the picture.
 */
#include "recentmenu.h"

#include <FL/Fl.H>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "callback.h"
#include "fichier.h"
#include "maininterface.h"

RecentMenu::RecentMenu(MainInterface* ui) : ui(ui), slots{}, menu{} { refresh(true); }

void RecentMenu::refresh(bool force) {
    const std::string path = recentListPath();
    struct stat st;
    // -2 stands for a missing or unreadable file. The members start at -1, so even a missing file
    // counts as a change from the never-read state.
    long long change = -2, size = -2; // no file
    if (!path.empty() && stat(path.c_str(), &st) == 0) {
        // The change time is kept in nanoseconds, so two writes within the same second still
        // differ when the file system records finer times.
        change = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        size = static_cast<long long>(st.st_size);
    }
    if (force || path != readPath || change != readChange || size != readSize) {
        shown = readRecentFiles(path, kRecentFilesShown);
        readPath = path;
        readChange = change;
        readSize = size;
    } else {
        // With the list unchanged, only each picture's existence is checked again, so a deleted
        // picture greys out without rereading the list.
        for (RecentFile& f : shown)
            f.exists = stat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    fill();
}

void RecentMenu::add(const char* path, const char* typeName) {
    if (!path || !path[0])
        return;
    const ImageFormat* format = findImageFormat(typeName);
    addRecentFile(recentListPath(), path, format ? format->mimeType : nullptr);
    refresh(true);
}

void RecentMenu::fill() {
    const char* home = std::getenv("HOME");
    // Zeroing the whole table leaves a blank entry after the last one filled, which ends the
    // submenu; the table has one entry more than kRecentFilesShown for it.
    std::memset(static_cast<void*>(menu), 0, sizeof menu);
    size_t n = 0;
    for (; n < shown.size() && n < kRecentFilesShown; ++n) {
        labels[n] = recentMenuLabel(n, shown[n].path, home);
        slots[n] = {this, n};
        menu[n].text = labels[n].c_str();
        menu[n].callback_ = chosenCb;
        menu[n].user_data_ = &slots[n];
        menu[n].flags = shown[n].exists ? 0 : FL_MENU_INACTIVE;
    }
    if (n == 0) {
        // A submenu needs one entry to open at all.
        menu[0].text = "No recent pictures";
        menu[0].flags = FL_MENU_INACTIVE;
    }
}

void RecentMenu::chosenCb(Fl_Widget*, void* data) {
    const Slot* slot = static_cast<const Slot*>(data);
    RecentMenu* self = slot->owner;
    // Guards against an index beyond the current list.
    if (slot->index >= self->shown.size())
        return;
    // Answering the unsaved-work question with "Save" rewrites the list.
    const std::string path = self->shown[slot->index].path;
    // The path was copied above, so it stays valid if confirmDiscard's save rewrites shown.
    if (confirmDiscard(self->ui, "loading another picture"))
        openImagePath(self->ui, path.c_str());
}

int RefreshingMenuBar::handle(int event) {
    // Refreshing on the press, before the base class opens a menu, lets the submenu show the list
    // as it is now.
    if (event == FL_PUSH && beforeOpen)
        beforeOpen();
    return Fl_Menu_Bar::handle(event);
}

std::string recentMenuLabel(size_t index, const std::string& path, const char* home) {
    std::string label;
    // Worked keys: index 0 gives "&1", index 8 gives "&9", index 9 gives "10" with '&' put before
    // its last digit, so "1&0".
    if (index < 9) {
        label = "&";
        label += static_cast<char>('1' + index);
    } else {
        label = std::to_string(index + 1);
        label.insert(label.size() - 1, "&");
    }
    label += "  ";
    std::string shownPath = path;
    std::string homeFolder = home ? home : "";
    // Trailing slashes are dropped, so a home of "/home/u/" matches like "/home/u". A home of just
    // "/" never abbreviates.
    while (homeFolder.size() > 1 && homeFolder.back() == '/')
        homeFolder.pop_back();
    const size_t homeLength = homeFolder.size();
    // Example: with home "/home/u", "/home/u/a.png" becomes "~/a.png", while "/home/uv.png" stays
    // as it is because the next character is not '/'.
    if (homeLength > 1 && path.compare(0, homeLength, homeFolder) == 0 && path.size() > homeLength &&
        path[homeLength] == '/')
        shownPath = "~" + path.substr(homeLength);
    for (char c : shownPath) {
        if (c == '&' || c == '@')
            label += c;
        label += c;
    }
    return label;
}

void noteRecentFile(MainInterface* ui, const char* path, const char* typeName) {
    if (ui && ui->recentMenu)
        ui->recentMenu->add(path, typeName);
}
