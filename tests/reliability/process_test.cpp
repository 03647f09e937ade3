// Two Quarvel processes on one catalog folder: both start while the index files are
// missing, one loads the products while the other filters and reads. Both end normally,
// and the tables and index files are sound and current afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "catalog/catalogs.h"
#include "engine/table.h"
#include "reliability_support.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Number of product lines in the CSV and the count handed to each child process; the products
// table must end with its 3 seeded records plus these, 3003.
constexpr int kLoaded = 3000;

// A catalog table with a few records in its first fields, and no index file.
void makeTable(const TempDir& dir, const catalog::CatalogDef& def,
               const std::vector<std::vector<std::string>>& rows) {
  // The file is named after the catalog's reopenName with an .adt suffix; createTableFile answers
  // "" when it made the file, and anything else is its error.
  const std::string path = dir.file(std::string(def.reopenName) + ".adt");
  ASSERT_EQ(catalog::createTableFile(def, path), "");
  engine::Error e;
  auto t = engine::Table::open(path, {}, &e);
  ASSERT_TRUE(t) << e.text;
  for (const auto& row : rows) {
    // append and write answer false on success; only the first row.size() fields of each record
    // are written, so a bank row with two values leaves its third field as the new record had it.
    ASSERT_FALSE(t->append());
    for (size_t k = 0; k < row.size(); ++k) ASSERT_FALSE(t->write(static_cast<int>(k), row[k]));
  }
}

// Products in the column order of the table (the last field, the id, is left out).
void writeProductsCsv(const std::string& path) {
  // Binary mode keeps the CRLF line ends byte for byte.
  std::ofstream out(path, std::ios::binary);
  const char* words[] = {"CEBOLLA", "Ajo", "Árbol frutal", "Gato", "Cebolla morada", "Ñame"};
  // Each line gets a unique key from 60000000 up and a quoted description holding a comma; for i =
  // 7 the line is 60000007,"Ajo 7, lote 0",Opcional,,,01/01/2017,,0,similar 7.
  for (int i = 0; i < kLoaded; ++i) {
    out << 60000000 + i << ",\"" << words[i % 6] << " " << i << ", lote " << i % 7
        << "\",Opcional,,,01/01/2017,,0,similar " << i << "\r\n";
  }
}

// A started child: pid stays -1 when fork failed, and log is the file taking its standard output
// and error.
struct Process {
  pid_t pid = -1;
  std::string log;
};

// Forks and execs the catalog process with the folder, the pipe's read end, the role and kLoaded.
// The child closes its copy of the write end, so once the parent closes its own no writer is left
// and both children's reads on startFd end together: that is the start gate.
Process start(const TempDir& dir, int startFd, int otherEnd, const char* role) {
  Process p;
  p.log = dir.file(std::string(role) + ".log");
  // Parent and child both return from fork, and only the child (pid 0) runs the block; _exit(127)
  // ends the child if execl fails, without running the parent's gtest cleanup.
  p.pid = fork();
  if (p.pid == 0) {
    ::close(otherEnd);
    // Standard output and error both go to <role>.log, truncated each round, so the parent can
    // print it when the child fails.
    const int log = ::open(p.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    const std::string fd = std::to_string(startFd);
    const std::string count = std::to_string(kLoaded);
    ::execl(QUARVEL_CATALOG_PROCESS, QUARVEL_CATALOG_PROCESS, dir.path().c_str(), fd.c_str(), role,
            count.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return p;
}

// Whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessTest, TwoProcessesBuildIndexesLoadAndBrowseTogether) {
  // Three rounds, each in a fresh folder, give the race between the two children more than one
  // chance to show.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    makeTable(dir, catalog::products(),
              {{"50131700", "Cebollas"}, {"10101501", "Gatos vivos"}, {"50131701", "CEBOLLA"}});
    makeTable(dir, catalog::units(), {{"KGM", "Kilogramo"}, {"H87", "Pieza"}, {"E48", "Unidad"}});
    makeTable(dir, catalog::banks(),
              {{"002", "ZETA", "Zeta Banco"}, {"012", "ARBOL", "Árbol Banco"}, {"014", "ALFA"}});
    // An ASSERT inside makeTable only returns from makeTable, so the round stops here if one
    // failed.
    if (HasFatalFailure()) return;
    writeProductsCsv(dir.file("catprodserv.csv"));

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Both children are forked before the parent closes either end, so each inherits both ends.
    const Process loader = start(dir, pipeFds[0], pipeFds[1], "load");
    const Process browser = start(dir, pipeFds[0], pipeFds[1], "browse");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);  // both start now
    // Waits for each child in turn; each must exit normally with status 0, and a failure shows
    // that child's log.
    for (const Process* p : {&loader, &browser}) {
      ASSERT_GT(p->pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(p->pid, &status, 0), p->pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p->log << ":\n"
                                                                 << slurp(p->log);
    }
    EXPECT_NE(slurp(loader.log).find("box: Finished"), std::string::npos);
    std::cout << slurp(browser.log) << slurp(loader.log);

    // Expected record counts per catalog: products hold the 3 seeded records plus the loaded ones.
    const std::pair<const catalog::CatalogDef*, uint32_t> expected[] = {
        {&catalog::products(), 3 + kLoaded}, {&catalog::units(), 3}, {&catalog::banks(), 3}};
    for (const auto& [def, records] : expected) {
      SCOPED_TRACE(def->alias);
      const std::string table = dir.file(std::string(def->reopenName) + ".adt");
      const std::string index = dir.file(def->indexFile);
      // integrity() runs SQLite's integrity_check, which answers "ok" for a sound file.
      EXPECT_EQ(test::integrity(table), "ok");
      ASSERT_TRUE(fs::exists(index));
      EXPECT_EQ(test::integrity(index), "ok");
      // The index bytes are taken before the table is opened and compared at the end, after the
      // inner scope has closed the table: an index the open had to rewrite was not current.
      const std::string indexBytes = slurp(index);
      {
        engine::Error e;
        auto t = engine::Table::open(table, {}, &e);
        ASSERT_TRUE(t) << e.text;
        EXPECT_EQ(t->recordCount(), records);
        // Each catalog must have three tags, named as in its definition.
        ASSERT_EQ(t->tags().size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t->tags()[i].name, def->tags[i]);
        // orderProblem walks every order and compares it with a fresh stable sort of the keys.
        EXPECT_EQ(test::orderProblem(*t), "");
      }
      EXPECT_EQ(slurp(index), indexBytes) << "the index file was stale";
    }
  }
}

}  // namespace
}  // namespace quarvel
