// The files side of the system layer, checked where it runs: built by the
// Windows cross build and run under wine (on Linux, against the POSIX side).
// Prints one line per failed check and exits 1 if any failed.
//   parlanda-files-check <scratch folder>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "Folders.h"
#include "Lock.h"
#include "Text.h"
#include "UniqueFd.h"

namespace {

// Runs the system layer's file calls on a real folder tree in one pass and counts the checks that
// fail, going on after each. The steps share that tree and build on one another: a file made early
// is later read, replaced, renamed and linked, so their order matters. Write and Read open files
// through the layer itself, so comparing contents also tests how it opens them. The tree is
// removed at the end, and the count decides the exit code.
int failures = 0;

// A failure does not stop the run, so one broken call can also fail the later checks that need its
// result.
void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::printf("FAIL %s\n", what.c_str());
}

// A short write and a failed close both count as failure. The descriptor is tested first, so
// nothing is written after a failed CreateEmpty.
bool Write(const std::string& path, const std::string& bytes) {
  UniqueFd fd(sys::CreateEmpty(path));
  return fd.Get() >= 0 && ::write(fd.Get(), bytes.data(), static_cast<unsigned>(bytes.size())) ==
                              static_cast<int>(bytes.size()) && fd.Close() == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Callers therefore
// compare with contents that are not empty.
std::string Read(const std::string& path) {
  UniqueFd fd(sys::OpenRead(path));
  std::string bytes;
  char buffer[4096];
  // Zero at the end of the file and -1 on an error both end the loop, so a read that fails midway
  // returns the bytes up to there.
  for (int n; fd.Get() >= 0 && (n = static_cast<int>(::read(fd.Get(), buffer, sizeof buffer))) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parlanda-files-check FOLDER\n");
    // Exit code 2 keeps wrong usage apart from failed checks, which give 1.
    return 2;
  }
  std::string root = argv[1];
  // Paths below are made by plain appending, so "/tmp/x" has to become "/tmp/x/" first.
  if (!sys::IsSeparator(root.back())) root += '/';
  // A name outside ASCII, as a user's folder may have: "Città".
  const std::string folder = root + "Citt\xc3\xa0/";
  // Neither "a" nor the accented folder above it needs to exist yet; the later steps work inside
  // the folder made here.
  Check(sys::MakeFolders(folder + "a/b"), "MakeFolders makes a folder with its parents");
  Check(sys::StatusOf(folder + "a/b").folder, "StatusOf sees the new folder");

  // Binary bytes come back as written: no CR added, no ^Z end.
  const std::string bytes = std::string("one\ntwo\r\n\x1a three", 16);
  Check(Write(folder + "f\xc3\xa0.bin", bytes), "CreateEmpty and write");
  Check(Read(folder + "f\xc3\xa0.bin") == bytes, "the bytes read back are the bytes written");
  const sys::Status st = sys::StatusOf(folder + "f\xc3\xa0.bin");
  // The size must be 16. Turning each of the two \n into \r\n would make it 18.
  Check(st.exists && st.regular && !st.folder && st.size == bytes.size(), "StatusOf a file: regular, its size");
  Check(!sys::StatusOf(folder + "none").exists, "StatusOf a missing name");

  const std::vector<std::string> names = sys::FolderEntries(folder);
  // The comparison is of the whole list in order: "." and ".." must be absent, and so must "b",
  // which lies one level down.
  Check(names == std::vector<std::string>{"a", "f\xc3\xa0.bin"}, "FolderEntries names the entries in UTF-8");

  // CreateNew refuses a taken name; WriteAt leaves the position alone.
  Check(sys::CreateNew(folder + "f\xc3\xa0.bin") < 0 && errno == EEXIST, "CreateNew refuses a taken name");
  {
    // The block ends the descriptor's life before the file is read back and replaced below.
    UniqueFd fd(sys::CreateNew(folder + "at.bin"));
    Check(fd.Get() >= 0, "CreateNew makes a new file");
    Check(::write(fd.Get(), "abcdef", 6) == 6, "write");
    // Two bytes at offset 1 turn "abcdef" into "aXYdef", and the position stays at 6, so "g" is
    // appended. Had it moved to 3, the result would be "aXYgef".
    Check(sys::WriteAt(fd.Get(), "XY", 2, 1) == 2, "WriteAt");
    Check(::write(fd.Get(), "g", 1) == 1, "write after WriteAt");
    Check(sys::SyncFile(fd.Get()), "SyncFile");
  }
  Check(Read(folder + "at.bin") == "aXYdefg", "WriteAt writes in place and keeps the position");

  // Replacing over an existing file, and refusing to.
  Check(Write(folder + "new", "new"), "write new");
  // errno is looked at only after the call has failed. The refused source must still be there,
  // since the next step moves it.
  Check(!sys::RenameNoReplace(folder + "new", folder + "at.bin") && errno == EEXIST,
        "RenameNoReplace refuses an existing target");
  Check(sys::MoveReplacing(folder + "new", folder + "at.bin"), "MoveReplacing over an existing file");
  Check(Read(folder + "at.bin") == "new" && !sys::StatusOf(folder + "new").exists, "the file was moved over");
  Check(sys::RenameNoReplace(folder + "at.bin", folder + "moved"), "RenameNoReplace to a free name");

  // A temporary name beside a target.
  std::string temp = folder + "t.partXXXXXX";
  {
    // The name is filled in within temp itself, so the checks after the block use the real name.
    UniqueFd fd(sys::CreateTemporary(temp));
    Check(fd.Get() >= 0 && temp.find("XXXXXX") == std::string::npos, "CreateTemporary fills in the name");
  }
  Check(sys::StatusOf(temp).regular, "the temporary file is there");
  Check(sys::RemoveFile(temp) && !sys::StatusOf(temp).exists, "RemoveFile");
  // The folder is also needed further down, where a path goes through "a/..".
  Check(!sys::RemoveFile(folder + "a"), "RemoveFile never removes a folder");

  // Hard links, and telling files apart.
  if (sys::HardLink(folder + "moved", folder + "second")) {
    // Checked only where a hard link could be made; a file system without them is not a failure.
    Check(sys::SameFile(folder + "moved", folder + "second"), "SameFile of two names of one file");
  }
  Check(!sys::SameFile(folder + "moved", folder + "f\xc3\xa0.bin"), "SameFile of two files");
  // An empty result would also contain no "/a/", hence the second condition.
  Check(sys::RealPath(folder + "a/../moved").find("/a/") == std::string::npos &&
            !sys::RealPath(folder + "a/../moved").empty(),
        "RealPath resolves dots");
  Check(sys::MayWriteIn(folder), "MayWriteIn a folder of one's own");

  // The lock: one holder at a time; released, it may be taken again.
  {
    // Both locks live in this process and must still exclude each other, which POSIX fcntl record
    // locks, owned by the process, would not do.
    sys::FileLock first, second;
    int error = 0;
    Check(first.Take(folder + "parlanda.lock", error) == sys::FileLock::Result::Taken, "the lock is taken");
    Check(second.Take(folder + "parlanda.lock", error) == sys::FileLock::Result::HeldElsewhere,
          "a second holder is refused");
    first.Release();
    Check(second.Take(folder + "parlanda.lock", error) == sys::FileLock::Result::Taken,
          "the lock is taken once released");
    // The first lock was released above, so it can be tried again. The missing parent folder must
    // come back as ENOENT in error.
    Check(first.Take(folder + "no such folder/parlanda.lock", error) == sys::FileLock::Result::Failed &&
              error == ENOENT,
          "a lock file that cannot be made fails with the reason");
  }

  // The program's folders.
  const std::string program = sys::ProgramFileFolder();
  Check(!program.empty() && program.back() == '/' && sys::IsAbsolutePath(program),
        "ProgramFileFolder is absolute and ends with '/': " + program);
  // Looks for this program under its own name, so a renamed build fails here.
  Check(sys::StatusOf(program + sys::ProgramFileName("parlanda-files-check")).regular,
        "the program file is in ProgramFileFolder");
  const std::string perUser = sys::PerUserFolder();
  Check(sys::IsAbsolutePath(perUser) && perUser.back() == '/', "PerUserFolder is absolute: " + perUser);

  // Links into the installed folder, as the per-user program folder has them.
  Check(sys::MakeFolders(folder + "installed/Data") && Write(folder + "installed/Data/tool", "tool") &&
            Write(folder + "installed/Guida.pdf", "guide"),
        "an installed folder");
  bool replaced = false;
  // This call both probes for support and makes the Data link. Only EOPNOTSUPP skips the part;
  // after another error the loop below repeats the call and reports it.
  if (!sys::EnsureLink(folder + "Data", folder + "installed/Data", replaced) && errno == EOPNOTSUPP) {
    std::printf("SKIP links: this system makes no links to folders here (wine makes no junctions)\n");
  } else {
    for (const char* name : {"Data", "Guida.pdf"}) {
      // Set to true beforehand, so the check proves that EnsureLink sets it to false. Data already
      // exists from the probe and is kept, while Guida.pdf is made here.
      replaced = true;
      Check(sys::EnsureLink(folder + name, folder + "installed/" + name, replaced) && !replaced,
            std::string("EnsureLink makes, or keeps, a link that leads where it should: ") + name);
    }
    Check(Read(folder + "Data/tool") == "tool" && Read(folder + "Guida.pdf") == "guide",
          "the links lead to the installed files");
    // EnsureLink must succeed without making a link. The empty listing shows that, since
    // installed/Data holds "tool".
    Check(sys::MakeFolders(folder + "own") && sys::EnsureLink(folder + "own", folder + "installed/Data", replaced) &&
              sys::StatusOf(folder + "own", true).folder && sys::FolderEntries(folder + "own").empty(),
          "EnsureLink leaves the user's own folder alone");
    // Removing a tree removes a link in it, never what it leads to.
    Check(sys::MakeFolders(folder + "tree") && sys::EnsureLink(folder + "tree/Data", folder + "installed/Data", replaced),
          "a link in a tree");
    sys::RemoveTree(folder + "tree");
    Check(!sys::StatusOf(folder + "tree").exists && Read(folder + "installed/Data/tool") == "tool",
          "RemoveTree removes the link, not the files it leads to");
  }

  sys::RemoveTree(folder);
  Check(!sys::StatusOf(folder).exists, "RemoveTree");
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
