#include "grid/reportbox.h"

#include <QKeyEvent>
#include <QValidator>
#include <algorithm>

namespace quarvel::grid {

namespace {

// Every change of the text passes here (typing, pasting, dropping, setting it), so no line
// break or tab reaches the text, where it would show as a blank and match nothing.
class OneLineValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override {
    // Line breaks at the end go (a copied cell ends with one); any other line break (CR LF
    // counting as one) and every tab becomes a blank.
    qsizetype end = input.size();
    while (end > 0 && (input[end - 1] == QLatin1Char('\n') || input[end - 1] == QLatin1Char('\r')))
      --end;
    QString out;
    out.reserve(end);
    int newPos = 0;
    for (qsizetype i = 0; i < end; ++i) {
      const QChar c = input[i];
      const bool crlf = c == QLatin1Char('\r') && i + 1 < end && input[i + 1] == QLatin1Char('\n');
      if (!crlf) {
        const bool blank =
            c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t');
        out.append(blank ? QChar(QLatin1Char(' ')) : c);
      }
      if (i < pos) newPos = static_cast<int>(out.size());
    }
    if (out != input) {
      input = out;
      pos = std::min(newPos, static_cast<int>(out.size()));
    }
    return Acceptable;
  }
};

}  // namespace

ReportBox::ReportBox(QWidget* parent) : QLineEdit(parent) {
  all().push_back(this);
  setValidator(new OneLineValidator(this));
  timer_.setSingleShot(true);
  timer_.setInterval(kReportDelayMs);
  connect(&timer_, &QTimer::timeout, this, &ReportBox::reported);
  connect(this, &QLineEdit::textEdited, this, [this] { timer_.start(); });
}

ReportBox::~ReportBox() {
  std::erase(all(), this);
}

std::vector<ReportBox*>& ReportBox::all() {
  static std::vector<ReportBox*> boxes;
  return boxes;
}

void ReportBox::DeliverPending() {
  // A report can make or destroy boxes; the ones gone by their turn are passed over.
  const std::vector<ReportBox*> boxes = all();
  for (ReportBox* box : boxes) {
    if (std::find(all().begin(), all().end(), box) != all().end() && box->reportPending())
      box->reportNow();
  }
}

void ReportBox::reportNow() {
  timer_.stop();
  Q_EMIT reported();
}

void ReportBox::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      reportNow();
      return;
    case Qt::Key_Escape:
      // An empty box leaves Esc to the window.
      if (text().isEmpty() || e->modifiers() != Qt::NoModifier) break;
      clear();
      reportNow();
      return;
    default:
      break;
  }
  QLineEdit::keyPressEvent(e);
}

}  // namespace quarvel::grid
