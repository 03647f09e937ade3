#pragma once
// The detail strip under a catalog grid: the current record's long texts in full (the
// description, the similar words, a bank's legal name) and its smaller facts, as selectable
// text, so nothing needs a column dragged wider to be read.

#include <QFrame>
#include <QString>
#include <string>
#include <vector>

class QLabel;

namespace quarvel::grid {

struct DetailItem {
  enum Kind {
    Text,    // the field's text
    YesNo,   // 1 or .T. as "Sí", 0 or .F. as "No"
    Period,  // "desde" the field, "hasta" field2 when it holds a date
  };
  DetailItem(QString label, std::string field, Kind kind = Text, std::string field2 = {},
             bool wide = false)
      : label(std::move(label)),
        field(std::move(field)),
        kind(kind),
        field2(std::move(field2)),
        wide(wide) {}
  // A text with a line of its own.
  static DetailItem Wide(QString label, std::string field) {
    return DetailItem(std::move(label), std::move(field), Text, {}, true);
  }

  QString label;
  std::string field;
  Kind kind;
  std::string field2;
  // A wide item has a line of its own, empty or not; the others share lines and are left out
  // when empty.
  bool wide;
};

class TDetailStrip : public QFrame {
  Q_OBJECT

 public:
  // Lines of text the strip has room for before it scrolls.
  static constexpr int kLines = 4;

  explicit TDetailStrip(QWidget* parent);

  void SetItems(std::vector<DetailItem> items);
  // Binds the strip to a table by alias and shows its current record.
  void SetDbf(const std::string& alias);
  // Reads the table's current record again; blank when there is none.
  void Refresh();
  // What the strip shows, one line per line of the strip ("Label: value · Label: value").
  QString Text() const { return plain_; }

 private:
  std::vector<DetailItem> items_;
  std::string alias_;
  QLabel* label_;
  QString plain_;
};

}  // namespace quarvel::grid
