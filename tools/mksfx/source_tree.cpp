// Walking the inputs: names in byte order, a directory's entry before its contents, times and
// the read-only attribute from the file system.
#include "source_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "lha_format.h"
#include "name_check.h"

namespace {

// One entry of a directory (or one command-line argument) before it becomes a member.
struct Entry {
  std::string fsPath;
  std::string name;  // UTF-8, as on disk
  NameCheck check;   // the name as stored and as unpacked
};

// Largest member and total the stub's signed 32-bit sizes and progress counts can hold.
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

struct Walk {
  const LhaMemberOptions& options;
  NameCode code;
  SourceSet& set;
  std::vector<std::pair<dev_t, ino_t>> ancestors;  // directories being walked, against link loops
};

void addProblem(Walk& w, const std::string& path, const std::string& reason, bool fatal) {
  w.set.problems.push_back({path, reason, fatal});
}

// Read-only as the stub's attribute knows it: nobody may write.
uint8_t attributeOf(const struct stat& st) {
  uint8_t kind = S_ISDIR(st.st_mode) ? lha::kAttrDirectory : lha::kAttrArchive;
  return static_cast<uint8_t>(kind | ((st.st_mode & 0222) == 0 ? lha::kAttrReadOnly : 0));
}

// Siblings that would become the same file on Windows, each pair named in entry order. Found
// through sorted keys: comparing every pair took 12 ms for the 694 files of a folder.
void checkSiblings(Walk& w, const std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, size_t>> keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string key = windowsNameKey(entries[i].check);
    if (!key.empty()) keys.push_back({std::move(key), i});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::pair<size_t, size_t>> clashes;
  for (size_t a = 0; a < keys.size(); ++a) {
    for (size_t b = a + 1; b < keys.size() && keys[b].first == keys[a].first; ++b)
      clashes.push_back({keys[a].second, keys[b].second});
  }
  std::sort(clashes.begin(), clashes.end());
  for (const auto& [first, second] : clashes) {
    addProblem(w, entries[second].fsPath, "has the same name on Windows as " + entries[first].fsPath, true);
  }
}

void addEntries(Walk& w, const std::vector<Entry>& entries, const std::string& storedParent);

void sortByName(std::vector<Entry>& entries, size_t first) {
  std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

bool listDirectory(Walk& w, const std::string& path, std::vector<Entry>& entries) {
  DIR* dir = opendir(path.c_str());
  size_t first = entries.size();
  if (!dir) {
    addProblem(w, path, "cannot be read", true);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..")
      entries.push_back({path + "/" + name, name, checkMemberName(name, w.code)});
  }
  closedir(dir);
  sortByName(entries, first);
  return true;
}

void addDirectoryContents(Walk& w, const std::string& fsPath, const struct stat& st,
                          const std::string& stored) {
  std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
  if (std::find(w.ancestors.begin(), w.ancestors.end(), id) != w.ancestors.end()) {
    addProblem(w, fsPath, "leads back into a folder that contains it (a link loop)", true);
    return;
  }
  std::vector<Entry> entries;
  if (!listDirectory(w, fsPath, entries)) return;
  w.ancestors.push_back(id);
  checkSiblings(w, entries);
  addEntries(w, entries, stored);
  w.ancestors.pop_back();
}

void addEntry(Walk& w, const Entry& entry, const std::string& storedParent) {
  struct stat st;
  if (stat(entry.fsPath.c_str(), &st) != 0) {
    addProblem(w, entry.fsPath, "cannot be read", true);
    return;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    addProblem(w, entry.fsPath, "is neither a file nor a folder", true);
    return;
  }
  const NameCheck& name = entry.check;
  if (!name.problem.empty()) addProblem(w, entry.fsPath, name.problem, !name.storable);
  std::string stored = storedParent.empty() ? name.stored : storedParent + "/" + name.stored;
  LhaMember m;
  m.storedPath = stored;
  m.options = w.options;
  m.unixTime = st.st_mtime < 0              ? 0
               : st.st_mtime > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                            : static_cast<uint32_t>(st.st_mtime);
  m.dosTime = dosTimeFromUnix(st.st_mtime);
  m.attribute = attributeOf(st);
  uint64_t bytes = 0;
  if (S_ISREG(st.st_mode)) {
    m.sourcePath = entry.fsPath;
    bytes = static_cast<uint64_t>(st.st_size);
    if (bytes > kMaxBytes)
      addProblem(w, entry.fsPath, "is larger than the 2 GB a self-extractor can hold", true);
    w.set.files++;
  } else {
    m.isDirectory = true;
    w.set.directories++;
  }
  w.set.archive.members.push_back(std::move(m));
  w.set.memberBytes.push_back(bytes);
  w.set.totalBytes += bytes;
  if (S_ISDIR(st.st_mode)) addDirectoryContents(w, entry.fsPath, st, stored);
}

void addEntries(Walk& w, const std::vector<Entry>& entries, const std::string& storedParent) {
  for (const Entry& e : entries) addEntry(w, e, storedParent);
}

std::string baseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The top level of the archive: the contents of every folder argument and every file argument.
std::vector<Entry> topLevelEntries(Walk& w, const std::vector<std::string>& paths) {
  std::vector<Entry> top;
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      addProblem(w, path, "does not exist or cannot be read", true);
    } else if (S_ISDIR(st.st_mode)) {
      listDirectory(w, path, top);
    } else {
      top.push_back({path, baseName(path), checkMemberName(baseName(path), w.code)});
    }
  }
  sortByName(top, 0);
  return top;
}

// The LHA stub skips a first member named "!" (only the last path component counts).
void checkFirstMember(Walk& w, const std::vector<Entry>& top) {
  if (w.code == NameCode::Cp850 && !top.empty() && top.front().name == "!") {
    addProblem(w, top.front().fsPath,
               "would be the first member, and the self-extractor skips a first member named '!'", true);
  }
}

}  // namespace

void collectSources(const std::vector<std::string>& paths, const LhaMemberOptions& options, NameCode code,
                    SourceSet& set) {
  Walk w{options, code, set, {}};
  std::vector<Entry> top = topLevelEntries(w, paths);
  checkSiblings(w, top);
  checkFirstMember(w, top);
  addEntries(w, top, "");
  if (set.totalBytes > kMaxBytes) {
    addProblem(w, paths.empty() ? "" : paths.front(),
               "adds up to more than the 2 GB a self-extractor can hold", true);
  }
}
