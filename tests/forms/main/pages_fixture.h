#pragma once
// Small filled catalogs for the tests of the catalog pages: a few real-looking records per
// catalog, written through the storage engine; the index files are left for the main window
// to build.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalogs.h"
#include "catalog/storage.h"
#include "forms/main/form1.h"
#include "kit/application.h"
#include "resources/resources.h"
#include "tests/support/catalog_files.h"
#include "tests/support/error_log.h"
#include "tests/support/qt_warnings.h"

namespace quarvel::test {

struct Product {
  std::string clave, descrip, similares;
};
struct Unit {
  std::string clave, nombre, descripcion, simbolo;
};
struct Bank {
  std::string clave, nombre, rfc;
};

inline const std::vector<Product>& products() {
  static const std::vector<Product> rows = [] {
    std::vector<Product> r = {
        {"50402200", "Cebollas de ensalada", "Cebollas de cambray"},
        {"50405300", "Cebollas", ""},
        {"14111501", "Papel cebolla", ""},
        {"10101500", "Animales vivos de granja", ""},
        {"10101501", "Gatos vivos", ""},
        {"123", "Clave corta", ""},
        {"50405312", "Cebolla roja", "Cebolla morada"},
        {"01010101", "No existe en el catálogo", ""},
    };
    // Enough records to scroll through.
    for (int i = 0; i < 60; ++i) {
      r.push_back({"4321" + std::to_string(1000 + i), "Producto número " + std::to_string(i),
                   i % 2 ? "par" : ""});
    }
    return r;
  }();
  return rows;
}

inline const std::vector<Unit>& units() {
  static const std::vector<Unit> rows = {
      {"H87", "Pieza", "Número de piezas", "pza"},
      {"KGM", "Kilogramo", "Unidad de masa", "kg"},
      {"XBX", "Caja", "Tipo de empaque", ""},
      {"E48", "Unidad de servicio", "Unidad de conteo de servicios", ""},
      {"MTR", "Metro", "Unidad de longitud", "m"},
      {"ACT", "Actividad", "Unidad de conteo", ""},
      {"A", "Ampere", "Unidad de corriente", "A"},
      {"LTR", "Litro", "Unidad de volumen", "l"},
  };
  return rows;
}

inline const std::vector<Bank>& banks() {
  static const std::vector<Bank> rows = {
      {"002", "Banco Nacional de México", "BNM840515VB1"},
      {"006", "Banco Nacional de Comercio Exterior", "BNC370530DB0"},
      {"009", "Banco Nacional de Obras y Servicios Públicos", "BNO670315CD0"},
      {"012", "BBVA Bancomer", "BBA830831LJ2"},
      {"014", "Banco Santander (México)", "BSM970519DU8"},
      {"021", "HSBC México", "HMI950125KG8"},
      {"30", "Banco Corto", "ABC"},
  };
  return rows;
}

// Writes the three catalogs, filled, into `dir`; returns the reasons of any failure.
inline QString writeFilledCatalogs(const QString& dir) {
  const QString failures = writeCatalogTables(dir);
  if (!failures.isEmpty()) return failures;
  using catalog::db;
  auto fill = [&](const catalog::CatalogDef& def, auto&& rows, auto&& write) {
    db().open(QDir(dir).filePath(tableFileName(def)).toStdString());
    db().begin();
    int id = 0;
    for (const auto& row : rows) {
      db().append();
      write(row);
      if (db().fieldPos("id") > 0) db().write("id", static_cast<double>(++id));
    }
    db().commit();
    db().close();
  };
  fill(catalog::products(), products(), [](const Product& p) {
    db().write("clave", p.clave);
    db().write("descrip", p.descrip);
    db().write("ivatras", std::string("Opcional"));
    db().write("inivigencia", std::string("07/01/2019"));
    db().write("similares", p.similares);
  });
  fill(catalog::units(), units(), [](const Unit& u) {
    db().write("claveunidad", u.clave);
    db().write("nombre", u.nombre);
    db().write("descripcion", u.descripcion);
    db().write("simbolo", u.simbolo);
  });
  fill(catalog::banks(), banks(), [](const Bank& b) {
    db().write("cvebanxico", b.clave);
    db().write("nombanco", b.nombre);
    db().write("rfcbanco", b.rfc);
  });
  db().reset();
  return {};
}

// The main window on those catalogs, in a temporary working folder of its own for each test
// function. A test class keeps one and calls it from its slots: prepare() from initTestCase(),
// open() from init(), close() from cleanup(), which fails the test on an error the handler
// recorded meanwhile.
class FilledWindow {
 public:
  void prepare() {
    failOnQtWarnings();
    resources::Init();
    oldDir_ = QDir::currentPath();
  }
  // `beforeWindow`: what the test adds to the folder's catalogs before the window opens them.
  void open(const std::function<void(const QString& dir)>& beforeWindow = {}) {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    errors_ = std::make_unique<ErrorLog>();
    QCOMPARE(writeFilledCatalogs(dir_->path()), QString());
    if (beforeWindow) beforeWindow(dir_->path());
    QDir::setCurrent(dir_->path());
    f_ = new forms::TForm1;
    f_->show();
    QVERIFY(QTest::qWaitForWindowActive(f_));
  }
  void close() {
    delete f_;
    f_ = nullptr;
    catalog::db().reset();
    kit::App().Reset();
    QDir::setCurrent(oldDir_);
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
    errors_.reset();
    dir_.reset();
  }

 protected:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ErrorLog> errors_;
  QString oldDir_;
  forms::TForm1* f_ = nullptr;
};

}  // namespace quarvel::test
