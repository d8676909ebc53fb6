// The files a run names on its command line, checked against each other before anything is read,
// saved or written: no file the run writes may be another file the run names.
#pragma once

#include <string>
#include <vector>

namespace ovhost {

struct NamedFile {
    enum Use {
        kOutput,   // the output image
        kWritten,  // another file the run writes (a picture, a settings record)
        kInput,    // the input image: the output may be it (filtered in place, read whole before)
        kRead,     // a file the run reads or keeps (a texture, the module, the settings file)
    };
    std::string what;  // as a line names it: "the output y.png", "--preview p.png"
    std::string path;
    Use use;
};

// The module file at `modulePath` and its edition's settings file beside it, as files the run keeps.
std::vector<NamedFile> ModuleFiles(const std::string& modulePath);

// The first file written that is the same file as another named before it ("--params y.png is the
// same file as the output y.png"); empty when there is none. Two names are one file when they are
// equal, when they lead to one file by device and inode, or when both lead (through any links) to
// one name still to be made in one folder. Two names of one character device (a link to /dev/null)
// are written into and keep nothing, so they may be one.
std::string SameFileProblem(const std::vector<NamedFile>& files);

// Whether `path` leads to the file that standard output writes into (a link to /dev/stdout, a FIFO
// that standard output feeds, a regular file standard output goes to); a character device (a
// terminal, /dev/null) is not counted.
bool IsStandardOutput(const std::string& path);

// What keeps `path` from naming a picture, which is written as PNG: a file's name must end in .png
// (in either case, as an output's ending does); a pipe, a FIFO or a device needs no ending. Empty
// when it may.
std::string PictureNameProblem(const std::string& option, const std::string& path);

}  // namespace ovhost
