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

#include "catalog/builder.h"
#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "engine/table.h"
#include "reliability_support.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kLoaded = 3000;

// A catalog table with a few records in its first fields, and no index file.
void makeTable(const TempDir& dir, const catalog::CatalogDef& def,
               const std::vector<std::vector<std::string>>& rows) {
  const std::string path = dir.file(std::string(def.reopenName) + ".adt");
  ASSERT_EQ(catalog::createTableFile(def, path), "");
  engine::Error e;
  auto t = engine::Table::open(path, {}, &e);
  ASSERT_TRUE(t) << e.text;
  for (const auto& row : rows) {
    ASSERT_FALSE(t->append());
    for (size_t k = 0; k < row.size(); ++k) ASSERT_FALSE(t->write(static_cast<int>(k), row[k]));
  }
}

// Products in the column order of the table (the last field, the id, is left out).
void writeProductsCsv(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const char* words[] = {"CEBOLLA", "Ajo", "Árbol frutal", "Gato", "Cebolla morada", "Ñame"};
  for (int i = 0; i < kLoaded; ++i) {
    out << 60000000 + i << ",\"" << words[i % 6] << " " << i << ", lote " << i % 7
        << "\",Opcional,,,01/01/2017,,0,similar " << i << "\r\n";
  }
}

struct Process {
  pid_t pid = -1;
  std::string log;
};

Process start(const TempDir& dir, int startFd, int otherEnd, const char* role,
              int count = kLoaded) {
  Process p;
  p.log = dir.file(std::string(role) + ".log");
  p.pid = fork();
  if (p.pid == 0) {
    ::close(otherEnd);
    const int log = ::open(p.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    const std::string fd = std::to_string(startFd);
    const std::string countText = std::to_string(count);
    ::execl(QUARVEL_CATALOG_PROCESS, QUARVEL_CATALOG_PROCESS, dir.path().c_str(), fd.c_str(), role,
            countText.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return p;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProcessTest, TwoProcessesBuildIndexesLoadAndBrowseTogether) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    makeTable(dir, catalog::products(),
              {{"50131700", "Cebollas"}, {"10101501", "Gatos vivos"}, {"50131701", "CEBOLLA"}});
    makeTable(dir, catalog::units(), {{"KGM", "Kilogramo"}, {"H87", "Pieza"}, {"E48", "Unidad"}});
    makeTable(dir, catalog::banks(),
              {{"002", "ZETA", "Zeta Banco"}, {"012", "ARBOL", "Árbol Banco"}, {"014", "ALFA"}});
    if (HasFatalFailure()) return;
    writeProductsCsv(dir.file("catprodserv.csv"));

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const Process loader = start(dir, pipeFds[0], pipeFds[1], "load");
    const Process browser = start(dir, pipeFds[0], pipeFds[1], "browse");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);  // both start now
    for (const Process* p : {&loader, &browser}) {
      ASSERT_GT(p->pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(p->pid, &status, 0), p->pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p->log << ":\n"
                                                                 << slurp(p->log);
    }
    EXPECT_NE(slurp(loader.log).find("box: Finished"), std::string::npos);
    std::cout << slurp(browser.log) << slurp(loader.log);

    const std::pair<const catalog::CatalogDef*, uint32_t> expected[] = {
        {&catalog::products(), 3 + kLoaded}, {&catalog::units(), 3}, {&catalog::banks(), 3}};
    for (const auto& [def, records] : expected) {
      SCOPED_TRACE(def->alias);
      const std::string table = dir.file(std::string(def->reopenName) + ".adt");
      const std::string index = dir.file(def->indexFile);
      EXPECT_EQ(test::integrity(table), "ok");
      ASSERT_TRUE(fs::exists(index));
      EXPECT_EQ(test::integrity(index), "ok");
      const std::string indexBytes = slurp(index);
      {
        engine::Error e;
        auto t = engine::Table::open(table, {}, &e);
        ASSERT_TRUE(t) << e.text;
        EXPECT_EQ(t->recordCount(), records);
        ASSERT_EQ(t->tags().size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t->tags()[i].name, def->tags[i]);
        EXPECT_EQ(test::orderProblem(*t), "");
      }
      EXPECT_EQ(slurp(index), indexBytes) << "the index file was stale";
    }
  }
}

// The sources of one catalog set in dir/<name>: every record's first text starts with `word`.
void writeSet(const TempDir& dir, const std::string& name, const std::string& word, int products,
              int units, int banks) {
  const fs::path folder = dir.path() / name;
  fs::create_directories(folder);
  std::ofstream p(folder / "products.csv", std::ios::binary);
  p << "clave,descripcion,iva_trasladado,ieps_trasladado,complemento,vigencia_desde,"
       "vigencia_hasta,estimulo_frontera,similares\r\n";
  for (int i = 0; i < products; ++i)
    p << 50000000 + (i * 7919) % 100000 << "," << word << " producto " << i
      << ",Opcional,Opcional,,2019-01-07,,1,\r\n";
  std::ofstream u(folder / "units.csv", std::ios::binary);
  u << "clave,nombre,descripcion,nota,vigencia_desde,vigencia_hasta,simbolo\r\n";
  for (int i = 0; i < units; ++i)
    u << "U" << i << "," << word << " unidad " << i << ",,,2017-01-01,,\r\n";
  std::ofstream b(folder / "banks.csv", std::ios::binary);
  b << "clave,nombre_corto,razon_social,rfc,vigencia_desde,vigencia_hasta\r\n";
  for (int i = 0; i < banks; ++i)
    b << 100 + i << "," << word << " " << i << ",Banco " << i << ",,2017-01-01,\r\n";
}

// One process builds a new set and renames it into place, again and again, while another
// opens the catalogs and reads them: the reader always finds the three tables of one build,
// with current orders, and never an error.
TEST(ProcessTest, ReaderOpensWhileAnotherProcessReplacesTheSet) {
  constexpr int kBuilds = 6;
  TempDir dir;
  writeSet(dir, "alfa", "ALFA", 300, 3, 2);
  writeSet(dir, "beta", "BETA", 500, 5, 4);
  {
    test::ErrorLog handler;
    catalog::db().reset();
    catalog::BuildOptions options;
    options.outDir = dir.path().string();
    options.products = dir.file("alfa/products.csv");
    options.units = dir.file("alfa/units.csv");
    options.banks = dir.file("alfa/banks.csv");
    ASSERT_EQ(catalog::buildCatalogs(options).error, "");
    ASSERT_TRUE(handler.records.empty());
  }

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const Process builder = start(dir, pipeFds[0], pipeFds[1], "build", kBuilds);
  const Process reader = start(dir, pipeFds[0], pipeFds[1], "read");
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  for (const Process* p : {&builder, &reader}) {
    ASSERT_GT(p->pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(p->pid, &status, 0), p->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p->log << ":\n" << slurp(p->log);
  }
  std::cout << slurp(reader.log) << slurp(builder.log);

  // The last build (beta, alfa, ... in turn) is what the folder holds, whole.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quarvel-catalogs-"))
        << "a scratch folder was left: " << entry.path();
  }
  const std::pair<const catalog::CatalogDef*, uint32_t> expected[] = {
      {&catalog::products(), 300}, {&catalog::units(), 3}, {&catalog::banks(), 2}};
  for (const auto& [def, records] : expected) {
    SCOPED_TRACE(def->alias);
    const std::string table = dir.file(std::string(def->reopenName) + ".adt");
    EXPECT_EQ(test::integrity(table), "ok");
    EXPECT_EQ(test::integrity(dir.file(def->indexFile)), "ok");
    EXPECT_FALSE(fs::exists(table + "-journal"));
    engine::Error e;
    auto t = engine::Table::open(table, {}, &e);
    ASSERT_TRUE(t) << e.text;
    EXPECT_EQ(t->recordCount(), records);
    EXPECT_EQ(test::orderProblem(*t), "");
  }
}

}  // namespace
}  // namespace quarvel
