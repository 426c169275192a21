// A scratch folder for a test's files, pictures that free their pixels, and
// running outside tools quietly.
#ifndef VELMORA_TESTS_SCRATCH_SUPPORT_H
#define VELMORA_TESTS_SCRATCH_SUPPORT_H

#include "imagedata.h"
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdlib.h>
#include <string>
#include <vector>

// A new folder under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/velmora-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        path_ = made ? made : "";
    }
    ~TempDir() {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, "." and ".." left out.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }

  private:
    std::string path_;
};

// A picture a loader filled, freed at the end.
struct Loaded {
    ImageData d{0, 0, nullptr};
    ~Loaded() { delete[] d.pixels; }
};

// Runs a shell command with its output thrown away; its exit status.
inline int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

inline bool have(const char* tool) {
    return run(std::string("command -v ") + tool) == 0;
}

#endif
