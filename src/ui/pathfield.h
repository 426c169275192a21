// The location field of the file dialogs: a text field where a path can be
// typed or pasted. Tab completes the name typed so far from the folder it
// names; Enter hands the typed path, made absolute, to the dialog, which
// says whether it used it (a folder it opened, a file it chose). An Enter
// the dialog did not use goes on to the window, where it means "OK".
#ifndef VELMORA_PATHFIELD_H
#define VELMORA_PATHFIELD_H

#include <FL/Fl_Output.H>

#include <functional>
#include <string>

// An Fl_Output made editable, so that it can stand where the dialogs had an
// output or an input field.
class PathField : public Fl_Output {
  public:
    PathField(int x, int y, int w, int h, const char* label = nullptr);
    int handle(int event) override;

    // The folder a relative path starts from (the dialog's listed folder).
    void folderFrom(std::function<std::string()> folder) { folder_ = std::move(folder); }
    // Called on Enter with the typed path made absolute (resolveTypedPath);
    // returns true when it used the path.
    void onEnter(std::function<bool(const std::string& path)> enter) { enter_ = std::move(enter); }

  private:
    std::function<std::string()> folder_;
    std::function<bool(const std::string&)> enter_;
};

#endif
