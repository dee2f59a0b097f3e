/*
 * Runs an extractor on a possibly damaged archive and judges what it left behind. runAndJudge
 * joins stub and archive into one program file, starts the subject's runner on it, and then checks
 * the exit code, the printed lines, the extracted files and the surroundings of the destination.
 * An error message is an acceptable outcome; a wrong file or a silent failure is not. The findings
 * are collected into one text, and an empty text means the run passed.
 */
#include "sweep_support.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

// What the runners may print: the message boxes and the SETUP.EXE note.
bool isKnownLine(const std::string& line) {
  // Compared in full, so a message reworded in the runners has to be changed here as well.
  static const std::set<std::string> exact = {
      "Fehler: Das Archiv ist beschädigt.",
      "Fehler: Die Datei kann nicht geschrieben werden.",
      "Fehler: Das Verzeichnis kann nicht erzeugt werden.",
      "Fehler: Version nicht unterstützt.",
      "Fehler: Die Datei ist verschlüsselt.",
      "Fehler: Die Datei ist nur teilweise in diesem Archiv",
      "Fehler: LHA-Archiv nicht gefunden.",
      "Fehler: RAR-Archiv nicht gefunden.",
      "Fehler: Der Selbstentpacker ist beschädigt.",
      "Warnung: Soll das Entpacken ganz abgebrochen werden?",
      "Warnung: Auf dem Datenträger ist nicht genug Platz frei. Soll das Archiv trotzdem entpackt werden?",
  };
  if (exact.count(line)) return true;
  // These two lines go on with text that varies, so only their beginning is compared.
  const std::string overwrite = "Warnung: Soll die Datei ";
  const std::string setup = "Would start: ";
  return line.compare(0, overwrite.size(), overwrite) == 0 || line.compare(0, setup.size(), setup) == 0;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // The directory iterator gives no fixed order, and the caller compares with a sorted list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Does not check the range: at + 1 must lie inside the buffer. The bytes 34 12 give 0x1234.
uint32_t littleEndian16(const std::vector<uint8_t>& a, size_t at) { return a[at] | a[at + 1] << 8; }
uint32_t littleEndian32(const std::vector<uint8_t>& a, size_t at) {
  return littleEndian16(a, at) | littleEndian16(a, at + 2) << 16;
}

std::string runAndJudge(const SweepSubject& subject, const std::vector<uint8_t>& archive,
                        const std::string& dir, const std::string& answers, int* messages) {
  namespace fs = std::filesystem;
  std::string sfx = dir + "/paket.exe", out = dir + "/out", sibling = dir + "/sibling";
  // Leftovers of an earlier run in the same directory would be judged as results of this one. Only
  // the sibling is made again, empty, to show writes that miss the destination.
  fs::remove_all(out);
  fs::remove_all(sibling);
  fs::create_directory(sibling);
  std::vector<uint8_t> file = subject.stub;
  file.insert(file.end(), archive.begin(), archive.end());
  writeFile(sfx, file);

  std::vector<std::string> arguments = {subject.runner};
  if (!answers.empty()) arguments.insert(arguments.end(), {"--answers", answers});
  arguments.insert(arguments.end(), {sfx, out});
  ProcessResult r = runProgram(arguments, dir, 20);

  std::ostringstream problems;
  if (r.exitCode != 0 && r.exitCode != 1) problems << "exit code " << r.exitCode << " (crash or hang); ";
  std::istringstream lines(r.errors);
  int shown = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!isKnownLine(line)) problems << "unknown output line '" << line << "'; ";
    shown++;
  }
  // A failure has to be explained by at least one line.
  if (r.exitCode == 1 && shown == 0) problems << "exit code 1 without a message; ";
  if (messages) *messages = shown;
  if (fs::exists(out)) {
    for (const std::string& path : listFiles(out)) {
      std::vector<uint8_t> data = readFile(out + "/" + path);
      auto same = std::find_if(subject.files.begin(), subject.files.end(),
                               [&](const OriginalFile& f) { return f.path == path; });
      // A file under an original path must have exactly that file's data. Under another path, as
      // after damage to a stored name, the data of any original will do.
      bool good = same != subject.files.end()
                      ? same->data == data
                      : std::any_of(subject.files.begin(), subject.files.end(),
                                    [&](const OriginalFile& f) { return f.data == data; });
      if (!good)
        problems << "file " << path << " left that is not an original (" << data.size() << " bytes); ";
    }
  }
  // In sorted order, as entriesOf returns them; "out" must stay first because the next step erases
  // the first entry when no destination was created.
  std::vector<std::string> expected = {"out", "paket.exe", "sibling"};
  std::vector<std::string> found = entriesOf(dir);
  if (!fs::exists(out)) expected.erase(expected.begin());
  if (found != expected) problems << "entries beside the destination changed; ";
  if (!fs::is_empty(sibling)) problems << "something written into the sibling directory; ";
  std::string text = problems.str();
  // The runner's output is added only to a finding, so that a passing run still returns an empty
  // text.
  if (!text.empty()) text += "output: " + r.errors;
  return text;
}
