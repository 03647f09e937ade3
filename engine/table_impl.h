#pragma once
// The table's private state, shared by the files that implement the table: the opening
// sequence (table_open.cpp) and the rest (table.cpp).

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "engine/format.h"
#include "engine/identity.h"
#include "engine/index_file.h"
#include "engine/record_view.h"
#include "engine/sqlite.h"
#include "engine/table.h"
#include "engine/tag.h"
#include "expr/expr.h"

namespace quarvel::engine {

struct Table::Impl {
  std::string path;
  OpenOptions options;
  bool readOnly = false;

  sql::Db db;
  sql::Statement insertRow;
  sql::Statement updateRow;
  sql::Statement readGeneration;

  std::vector<expr::FieldInfo> fields;
  expr::Dataset data;
  std::vector<int64_t> rowids;  // the file's recno per row; 0 while an insert is pending

  int64_t knownGeneration = 0;  // the table generation our data reflect
  bool foreignChange = false;   // another program changed the table under us

  std::vector<Tag> tags;
  IndexFile index{""};
  int activeOrder = 0;
  bool indexHeld = false;       // index writes wait for holdIndexWrites(false)
  bool computedActive = false;  // the view holds a computed order, not the active tag's
  uint64_t dataVersion = 0;

  RecordView view{data};

  bool inTransaction = false;
  bool lockHeld = false;
  bool transactionLost = false;  // SQLite rolled the explicit transaction back
  int64_t pendingRow = -1;
  bool pendingInsert = false;

  uint32_t rows() const { return static_cast<uint32_t>(data.rows); }
  // The fingerprint of the records in memory, computed again only when they changed.
  uint64_t fingerprint = 0;
  int64_t fingerprintOf = -1;  // the generation `fingerprint` belongs to
  uint64_t contentNow() {
    if (fingerprintOf != knownGeneration) {
      fingerprint = contentFingerprint(data, rowids);
      fingerprintOf = knownGeneration;
    }
    return fingerprint;
  }
  IndexedTable indexed() {
    int64_t onFile = knownGeneration;
    if (readGeneration.ok() && generationNow(&onFile) != SQLITE_OK) onFile = knownGeneration;
    return {fields, data, knownGeneration, fingerprintText(contentNow()), onFile};
  }

  // ---- opening ----

  Error open(const std::string& name, const OpenOptions& opts);
  Error loadRecords();
  void loadIndex();
  TagDefinitions tagCopyInTable();
  bool useKeptOrders();
  void keepOrdersForSession();
  Error prepareWriting();
  Error indexWriteFailure() const;

  // ---- orders and filter ----

  void syncOrder();
  void rowChanged(uint32_t row);

  // ---- writing ----

  Error acquire(int lockError);
  Error flushPending();
  Error finishAutocommit(int lockError);
  void abandonTransaction();
  Error failInTransaction(Error e);
  int generationNow(int64_t* generation);
  void addBlankRow();
  void removeLastRow();
  bool persistIndex(bool distrustKeys = false);
};

}  // namespace quarvel::engine
