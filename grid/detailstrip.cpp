/*
 * Shows the bound table's current record as lines of text. Refresh reads every item inside
 * db().aliased on the strip's alias and turns each field into the text its grid column would show.
 * It joins the items into lines, kept twice: escaped rich text for the label and plain text for
 * Text(). SetItems and SetDbf store their argument and refresh at once. The label sits in a scroll
 * area with no sideways bar, so long lines wrap and anything past kLines lines scrolls.
 */
#include "grid/detailstrip.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "catalog/storage.h"
#include "grid/gridtext.h"

namespace quarvel::grid {

using catalog::db;

namespace {

// The field as its grid column shows it (numbers with the field's decimals), on one line.
QString fieldText(const std::string& field) {
  // An empty field name gives empty text without asking the table; fieldPos answering 0 means the
  // field is not in the table.
  if (field.empty()) return {};
  const int n = db().fieldPos(field);
  if (n == 0) return {};
  const int decimals = db().structure()[static_cast<size_t>(n - 1)].decimals;
  // fieldPos is 1-based, hence n - 1 into the structure. cellLine turns line breaks and tabs into
  // spaces and drops trailing blanks, so a memo shows on one line.
  const std::string line = cellLine(cellText(db().read(n), decimals, {}), 100000);
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed();
}

QString itemValue(const DetailItem& item) {
  const QString value = fieldText(item.field);
  switch (item.kind) {
    case DetailItem::YesNo:
      // The value is the trimmed cell text, so both a numeric 1/0 and a logical .T./.F. match.
      // Anything else passes through unchanged.
      if (value == QLatin1String("1") || value == QLatin1String(".T.")) return QStringLiteral("Sí");
      if (value == QLatin1String("0") || value == QLatin1String(".F.")) return QStringLiteral("No");
      return value;
    case DetailItem::Period: {
      // A period with no start gives empty text, so a small item is left out altogether.
      if (value.isEmpty()) return {};
      const QString until = fieldText(item.field2);
      // An end date that is blank (or the empty date) means still valid.
      const bool ends = until.contains(QRegularExpression(QStringLiteral("[0-9]")));
      return QStringLiteral("desde ") + value +
             (ends ? QStringLiteral(" hasta ") + until : QString());
    }
    case DetailItem::Text:
      break;
  }
  return value;
}

}  // namespace

TDetailStrip::TDetailStrip(QWidget* parent) : QFrame(parent), label_(new QLabel) {
  setObjectName(QStringLiteral("detailStrip"));
  setFrameShape(QFrame::StyledPanel);
  label_->setObjectName(QStringLiteral("detailText"));
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::RichText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label_->setContentsMargins(4, 2, 4, 2);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(label_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(scroll);
  // Room for kLines lines of the strip's font plus 12 pixels for frame and margins; more lines
  // scroll.
  setFixedHeight(kLines * fontMetrics().lineSpacing() + 12);
}

void TDetailStrip::SetItems(std::vector<DetailItem> items) {
  items_ = std::move(items);
  Refresh();
}

void TDetailStrip::SetDbf(const std::string& alias) {
  alias_ = alias;
  Refresh();
}

void TDetailStrip::Refresh() {
  QStringList plainLines, richLines;
  if (!alias_.empty()) {
    db().aliased(alias_, [&] {
      // Past the last record both lists stay empty, so the strip goes blank and Text() answers
      // empty, as it does with no alias.
      if (db().eof()) return;
      QStringList plain, rich;
      // Skipping an empty line keeps two wide items in a row from leaving a blank line between
      // them.
      auto endLine = [&] {
        if (plain.isEmpty()) return;
        plainLines << plain.join(QStringLiteral(" · "));
        richLines << rich.join(QStringLiteral(" &nbsp;·&nbsp; "));
        plain.clear();
        rich.clear();
      };
      for (const DetailItem& item : items_) {
        const QString value = itemValue(item);
        // A small fact with nothing in it is left out; a long text shows even when empty.
        if (!item.wide && value.isEmpty()) continue;
        // Closing the line before and after a wide item gives it a line of its own. For example,
        // small A, wide B, small C give the three lines "A", "B: …", "C".
        if (item.wide) endLine();
        plain << item.label + QStringLiteral(": ") + value;
        // Only the rich form is escaped; the plain form keeps the raw text for Text().
        rich << QStringLiteral("<b>") + item.label.toHtmlEscaped() + QStringLiteral(":</b> ") +
                    value.toHtmlEscaped();
        if (item.wide) endLine();
      }
      endLine();
    });
  }
  plain_ = plainLines.join(QLatin1Char('\n'));
  label_->setText(richLines.join(QStringLiteral("<br>")));
}

}  // namespace quarvel::grid
