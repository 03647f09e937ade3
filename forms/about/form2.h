#pragma once
// The about box: name, purpose and version of the program, the table engine it runs on,
// and the maker's notice, telephone lines and contact links in a coloured lower panel.

#include "kit/controls.h"
#include "kit/form.h"

namespace quarvel::forms {

class TForm2 : public kit::TForm {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent);

  kit::TLabel* oLabel1 = nullptr;
  kit::TLabel* oLabel2 = nullptr;
  kit::TLabel* oLabel3 = nullptr;
  kit::TLabel* oLabel7 = nullptr;
  kit::TImage* oImage1 = nullptr;
  kit::TLabel* oLabel8 = nullptr;
  kit::TLabel* oLabel9 = nullptr;
  kit::TImage* oImage2 = nullptr;
  kit::TPanel* oPanel1 = nullptr;
  kit::TLabel* oLabel5 = nullptr;
  kit::TBtnBmp* oBtnBmp1 = nullptr;
  kit::TLabel* oLabel10 = nullptr;
  kit::TLabel* oLabel6 = nullptr;
  kit::THyperLink* oHyperLink2 = nullptr;
  kit::THyperLink* oHyperLink1 = nullptr;
  kit::TLabel* oLabel11 = nullptr;
  kit::THyperLink* oHyperLink3 = nullptr;
  kit::TLabel* oLabel12 = nullptr;
  kit::TLabel* oLabel13 = nullptr;

  void CreateForm();
  Q_INVOKABLE void BtnBmp1Click(QObject* sender);
};

}  // namespace quarvel::forms
