#pragma once
// Putting a complete new set of catalog files in place of the old ones, safe against a
// crash at any point and against other programs that have the old files open.
//
// A build works in a scratch folder ".quarvel-catalogs-XXXXXX" inside the catalog folder,
// locked for as long as the build runs. When its files are complete it syncs them, takes
// the catalog folder's lock and the database lock of every file it replaces (so that no
// transaction of another program is under way and a journal left by a crashed one has been
// rolled back into the old file), writes a mark that the set is complete, and only then
// renames the files in, removing the old files' journals, which can never be applied to the
// new ones. A crash after the mark leaves the rest of the set in the scratch folder, and
// whoever next opens or builds the catalogs finishes the move; a crash before it leaves a
// scratch folder that the next build removes. Readers open the set under the folder's
// shared lock, so they see the old set or the new one, never a mix.

#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::catalog {

// A lock on a folder: shared for opening the catalogs, exclusive for changing the set. A
// folder that cannot be locked (no such folder) is not locked; nobody can change it then.
class FolderLock {
 public:
  FolderLock(const std::filesystem::path& folder, bool exclusive);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// A new scratch folder inside `folder`, locked until it is destroyed (it is then removed
// with whatever it still holds).
class ScratchFolder {
 public:
  // Empty path() and the reason in error() when no folder could be made.
  explicit ScratchFolder(const std::filesystem::path& folder);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }
  void remove();

 private:
  std::filesystem::path path_;
  std::string error_;
  int fd_ = -1;
};

// Moves `names` from the scratch folder into `folder` as one set (see above). Returns an
// empty text on success, else the reason; nothing is replaced unless the whole set can be.
std::string replaceSet(const ScratchFolder& scratch, const std::filesystem::path& folder,
                       const std::vector<std::string>& names);

// Finishes the moves that a crashed build had begun in `folder`. With `removeAbandoned`,
// scratch folders of builds that ended before they were complete are removed as well.
// Scratch folders of builds still running are left alone. Returns an empty text on success.
std::string settleScratchFolders(const std::filesystem::path& folder, bool removeAbandoned);

}  // namespace quarvel::catalog
