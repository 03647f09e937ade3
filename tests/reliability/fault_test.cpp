// Injected I/O faults at every file call of opening a catalog, building its index,
// appending and writing a field: each fault ends in the error record the storage engine
// promises for that failure (or is absorbed without effect on the result), and afterwards
// the table file is intact, holds every committed record and its index is current.

#include <gtest/gtest.h>
#include <cerrno>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/import.h"
#include "catalog/storage.h"
#include "faulty_vfs.h"
#include "reliability_support.h"
#include "tests/support/error_log.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using catalog::db;
using catalog::ErrorRecord;
using test::ErrorLog;
using test::Fault;
using test::ProgramEnded;
using test::Rows;
using test::TempDir;

// cvebanxico, nombrecorto, nombanco, rfcbanco, inivigencia, finvigencia
const Rows kBanks = {{"002", "ZETA", "Zeta Banco", "ZBA010101AA1", "01/01/2017", ""},
                     {"012", "ARBOL", "Árbol Banco", "ABA020202BB2", "01/01/2017", ""},
                     {"014", "ALFA", "Banco Alfa", "BAL030303CC3", "01/01/2017", ""}};
const Rows kLoad = {{"100", "NUEVO", "Banco Nuevo"}, {"101", "OTRO", "Otro Banco"}};
const char* kNewName = "Banco Renombrado";
constexpr int kNameField = 2;  // nombanco, 0-based
constexpr int kMaxCalls = 5000;

const Fault kFaults[] = {Fault::Read, Fault::Write, Fault::Full, Fault::SyncFull, Fault::Lock};

enum class Op { Open, OpenStaleIndex, OpenCatalog, CreateTag, Append, Write, Load };

std::string describe(const ErrorRecord& r) {
  std::ostringstream s;
  s << "code " << r.genCode << " " << r.subSystem << "/" << r.subCode << " '" << r.description
    << "' op '" << r.operation << "' file '" << r.fileName << "' os " << r.osCode
    << (r.canRetry ? " retry" : "") << (r.canDefault ? " default" : "");
  return s.str();
}

// The error records the failure table gives for a failure of each kind of operation.
bool isOpenFailure(const ErrorRecord& r, Fault kind) {
  const bool sharing = r.subCode == engine::kSharingConflict && r.osCode == 32;
  return r.genCode == catalog::kEgOpen && r.subSystem == "ADSADT" && r.canRetry && r.canDefault &&
         (r.fileName == "CatBancos" || r.fileName == "CatBancos.adt") &&
         (kind == Fault::Lock ? sharing : r.subCode != engine::kSharingConflict && r.subCode != 0);
}
// A full disk is named as such, with the operating system's code.
bool isCreateFailure(const ErrorRecord& r, Fault kind) {
  const bool reason = kind != Fault::Full ||
                      (r.osCode == ENOSPC && r.description.find("full") != std::string::npos);
  return r.genCode == catalog::kEgCreate && r.subSystem == "ADSADT" && !r.canRetry &&
         !r.canDefault && reason;
}
bool isNoTable(const ErrorRecord& r) {
  return r.genCode == catalog::kEgNoTable && r.description == "Workarea not in use" &&
         !r.canRetry && !r.canDefault;
}
bool isNoAlias(const ErrorRecord& r) {
  return r.genCode == catalog::kEgAlias && r.canRetry && !r.canDefault;
}
bool isAppendFailure(const ErrorRecord& r, Fault kind) {
  if (kind == Fault::Lock) {
    return r.genCode == catalog::kEgAppendLock && r.subCode == engine::kAppendLockFailed &&
           r.osCode == 32 && r.canDefault && !r.canRetry;
  }
  return r.genCode == catalog::kEgCorruption && r.subSystem == "ADSADT" && r.canDefault &&
         !r.canRetry;
}
bool isWriteFailure(const ErrorRecord& r, Fault kind) {
  const int code = kind == Fault::Lock ? catalog::kEgLockRequired : catalog::kEgWrite;
  return r.genCode == code && r.subSystem == "ADSADT" && r.operation == "write" && !r.canRetry &&
         !r.canDefault;
}
bool isCommitFailure(const ErrorRecord& r) {
  return r.genCode == catalog::kEgWrite && r.operation == "commit" && !r.canRetry && !r.canDefault;
}

bool expectedRecord(Op op, Fault kind, const ErrorRecord& r) {
  switch (op) {
    case Op::Open:
    case Op::OpenStaleIndex:
      return isOpenFailure(r, kind);
    case Op::OpenCatalog:
      return isOpenFailure(r, kind) || isCreateFailure(r, kind) || isNoTable(r) || isNoAlias(r);
    case Op::CreateTag:
      return isCreateFailure(r, kind);
    case Op::Append:
      return isAppendFailure(r, kind);
    case Op::Write:
      return isWriteFailure(r, kind);
    case Op::Load:
      return isAppendFailure(r, kind) || isWriteFailure(r, kind) || isCommitFailure(r);
  }
  return false;
}

// The records of the open banks table as the program sees them (all fields are text).
Rows memoryRecords() {
  Rows rows;
  db().aliased("CatBancos", [&] {
    const expr::Dataset& data = db().table()->data();
    for (size_t r = 0; r < data.rows; ++r) {
      std::vector<std::string> row;
      for (const auto& column : data.columns) row.push_back(column.text[r]);
      rows.push_back(std::move(row));
    }
  });
  return rows;
}

// The fields of every stored record (without the record number and deleted flag).
Rows fileRecords(const std::string& path) {
  Rows rows = test::storedRecords(path);
  for (auto& row : rows) row.erase(row.begin(), row.begin() + std::min<size_t>(2, row.size()));
  return rows;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The banks table with its three records and its index file, built without faults.
    db().reset();
    db().setDirectory(pristine.path().string());
    ASSERT_EQ(catalog::createTableFile(catalog::banks(), pristine.file("CatBancos.adt")), "");
    ASSERT_TRUE(db().open("CatBancos.adt"));
    for (const auto& row : kBanks) {
      db().append();
      for (size_t k = 0; k < row.size(); ++k) db().write(static_cast<int>(k) + 1, row[k]);
    }
    db().reset();
    db().setDirectory(pristine.path().string());
    catalog::openCatalog(catalog::banks());
    db().reset();
    ASSERT_TRUE(fs::exists(pristine.file("CatBancos.adi")));
    ASSERT_EQ(fileRecords(pristine.file("CatBancos.adt")), kBanks);
  }
  void TearDown() override {
    vfs.disarm();
    db().reset();
  }

  struct Outcome {
    bool fired = false;
    bool reported = false;
  };

  // One run of `op` with the nth call of `kind` failing, and every check after it.
  Outcome attempt(Op op, Fault kind, int n) {
    Outcome outcome;
    TempDir work;
    const std::string table = work.file("CatBancos.adt");
    const std::string index = work.file("CatBancos.adi");
    fs::copy_file(pristine.file("CatBancos.adt"), table);
    if (op != Op::OpenCatalog && op != Op::CreateTag) {
      fs::copy_file(pristine.file("CatBancos.adi"), index);
    }
    if (op == Op::OpenStaleIndex) {
      // Another program touched the table: the index no longer describes it.
      sqlite3* raw = nullptr;
      sqlite3_open(table.c_str(), &raw);
      sqlite3_exec(raw, "UPDATE meta SET value = value + 1 WHERE key = 'generation'", nullptr,
                   nullptr, nullptr);
      sqlite3_close(raw);
    }
    db().reset();
    db().setDirectory(work.path().string());
    ErrorLog handler;
    if (op == Op::CreateTag || op == Op::Append || op == Op::Write || op == Op::Load) {
      EXPECT_TRUE(db().open("CatBancos"));
      db().setOrder(3);
      db().goTop();
    }
    EXPECT_TRUE(handler.records.empty()) << "the preparation failed";

    vfs.arm(kind, n);
    try {
      run(op);
    } catch (const ProgramEnded&) {
      EXPECT_FALSE(handler.records.empty());
    }
    vfs.disarm();
    outcome.fired = vfs.fired();
    outcome.reported = !handler.records.empty();
    if (!outcome.fired) {
      EXPECT_FALSE(outcome.reported) << "an error without a fault";
    }
    for (const ErrorRecord& r : handler.records) {
      EXPECT_TRUE(expectedRecord(op, kind, r)) << "unexpected record: " << describe(r);
    }
    const bool open = db().slotOf("CatBancos") != 0;
    const Rows memory = open ? memoryRecords() : Rows{};
    if (open && !outcome.reported) {
      // A fault the engine got over leaves the session with every order, and current.
      engine::Table& session = *db().aliased("CatBancos", [] { return db().table(); });
      if (kind != Fault::Lock) {
        EXPECT_EQ(session.tags().size(), expectedTags(op));
      }
      EXPECT_EQ(test::orderProblem(session), "");
    }
    db().reset();

    // The files are sound and hold every committed record, and nothing the program was
    // not told of.
    EXPECT_EQ(test::integrity(table), "ok");
    if (fs::exists(index) && fs::file_size(index) > 0) {
      EXPECT_EQ(test::integrity(index), "ok");
    }
    const Rows stored = fileRecords(table);
    EXPECT_GE(stored.size(), kBanks.size());
    if (op != Op::Write) {
      EXPECT_TRUE(std::equal(kBanks.begin(), kBanks.end(), stored.begin()))
          << "a committed record changed";
    }
    // A table whose file could not be read back after a failed transaction holds no
    // records rather than ones it cannot vouch for.
    if (open && !(outcome.reported && memory.empty())) {
      EXPECT_EQ(stored, memory) << "the program's view differs from the file";
    }
    checkEffect(op, outcome.reported, stored);

    // The table opens again and its orders are those of a fresh sort.
    engine::Error e;
    auto reopened = engine::Table::open(table, {}, &e);
    EXPECT_TRUE(reopened) << e.text;
    if (reopened) {
      EXPECT_EQ(test::orderProblem(*reopened), "");
      const bool builds = op == Op::OpenCatalog || op == Op::CreateTag;
      if (!builds || !outcome.reported) {
        EXPECT_EQ(reopened->tags().size(), expectedTags(op)) << "tags lost";
      }
    }
    return outcome;
  }

  static size_t expectedTags(Op op) { return op == Op::CreateTag ? 1 : 3; }

  void run(Op op) {
    switch (op) {
      case Op::Open:
      case Op::OpenStaleIndex:
        db().open("CatBancos");
        break;
      case Op::OpenCatalog:
        catalog::openCatalog(catalog::banks());
        break;
      case Op::CreateTag:
        db().createTag("", "nombanco", "nombanco");
        break;
      case Op::Append:
        db().append();
        break;
      case Op::Write:
        db().write("nombanco", std::string(kNewName));
        break;
      case Op::Load:
        catalog::loadRecords(kLoad, "CatBancos");
        break;
    }
  }

  // What the operation changed in the file: all of it when no error was reported.
  void checkEffect(Op op, bool reported, const Rows& stored) {
    switch (op) {
      case Op::Open:
      case Op::OpenStaleIndex:
      case Op::OpenCatalog:
      case Op::CreateTag:
        EXPECT_EQ(stored, kBanks);
        break;
      case Op::Append:
        EXPECT_EQ(stored.size(), kBanks.size() + (reported ? 0 : 1));
        break;
      case Op::Write: {
        EXPECT_EQ(stored.size(), kBanks.size());
        const bool renamed = std::any_of(stored.begin(), stored.end(), [](const auto& row) {
          return row[kNameField] == kNewName;
        });
        EXPECT_EQ(renamed, !reported);
        break;
      }
      case Op::Load:
        if (!reported) {
          ASSERT_EQ(stored.size(), kBanks.size() + kLoad.size());
          for (size_t i = 0; i < kLoad.size(); ++i) {
            EXPECT_EQ(stored[kBanks.size() + i][kNameField], kLoad[i][kNameField]);
          }
        }
        break;
    }
  }

  // Every fault point of `op`: the nth call of each kind, for n = 1, 2, ... until the
  // operation runs through without meeting the fault.
  void everyFaultPoint(Op op, const char* name) {
    int total = 0;
    std::ostringstream summary;
    for (Fault kind : kFaults) {
      int points = 0, reported = 0;
      for (int n = 1;; ++n) {
        ASSERT_LT(n, kMaxCalls) << "the operation never ran through";
        SCOPED_TRACE(std::string(test::faultName(kind)) + " at call " + std::to_string(n));
        const Outcome o = attempt(op, kind, n);
        if (HasFailure()) return;
        if (!o.fired) break;
        ++points;
        if (o.reported) ++reported;
      }
      summary << " " << test::faultName(kind) << ": " << points << " (" << reported << " reported)";
      total += points;
    }
    std::cout << name << ": " << total << " fault points;" << summary.str() << "\n";
    RecordProperty("fault_points", total);
    EXPECT_GT(total, 0);
  }

  test::FaultyVfs vfs;  // first: outlives every connection of the test
  TempDir pristine;
};

TEST_F(FaultTest, OpeningWithItsIndex) {
  everyFaultPoint(Op::Open, "open");
}
TEST_F(FaultTest, OpeningWithAStaleIndex) {
  everyFaultPoint(Op::OpenStaleIndex, "open, stale index");
}
TEST_F(FaultTest, OpeningSequenceBuildingTheIndex) {
  everyFaultPoint(Op::OpenCatalog, "opening sequence");
}
TEST_F(FaultTest, CreatingATag) {
  everyFaultPoint(Op::CreateTag, "create tag");
}
TEST_F(FaultTest, Appending) {
  everyFaultPoint(Op::Append, "append");
}
TEST_F(FaultTest, WritingAField) {
  everyFaultPoint(Op::Write, "write");
}
TEST_F(FaultTest, LoadingInOneTransaction) {
  everyFaultPoint(Op::Load, "load");
}

}  // namespace
}  // namespace quarvel
