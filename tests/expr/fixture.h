#pragma once
// A small table with one field of each type, shared by the expression tests.

#include "expr/dataset.h"

namespace quarvel::expr::testing_data {

// Rows:
//   0: clave "01010101", descrip "Cebolla blanca", nota "fresca", precio 12.5,
//      alta 15/03/2020, activo true
//   1: clave "5010",     descrip "Ñandú añejo",    nota "",       precio 7,
//      alta empty,      activo false
//   2: clave "A",        descrip "Über Ω 😀 café", nota "x",      precio -3.5,
//      alta 29/02/2020, activo true
//   3: clave "ABC DEF",  descrip "exactly twenty chars" (the full width), nota "Nota larga",
//      precio 0, alta 31/12/1999, activo false
//   4: clave "a\xff",    descrip "x\xc3(y" (invalid UTF-8), nota "\xf0\x9f", precio 0.5,
//      alta empty, activo false
inline Dataset sample() {
  Dataset d;
  Column clave, descrip, nota, precio, alta, activo;
  clave.info = {"clave", FieldType::Character, 8, 0};
  clave.text = {"01010101", "5010", "A", "ABC DEF", "a\xff"};
  descrip.info = {"Descrip", FieldType::Character, 20, 0};
  descrip.text = {"Cebolla blanca", "Ñandú añejo", "Über Ω 😀 café", "exactly twenty chars",
                  "x\xc3(y"};
  nota.info = {"nota", FieldType::Memo, 10, 0};
  nota.text = {"fresca", "", "x", "Nota larga", "\xf0\x9f"};
  precio.info = {"precio", FieldType::Numeric, 10, 2};
  precio.number = {12.5, 7, -3.5, 0, 0.5};
  alta.info = {"alta", FieldType::Date, 8, 0};
  alta.date = {Date{20200315}, Date{}, Date{20200229}, Date{19991231}, Date{}};
  activo.info = {"activo", FieldType::Logical, 1, 0};
  activo.logical = {1, 0, 1, 0, 0};
  d.columns = {clave, descrip, nota, precio, alta, activo};
  d.rows = 5;
  return d;
}

inline std::vector<FieldInfo> fieldsOf(const Dataset& d) {
  std::vector<FieldInfo> f;
  for (const auto& c : d.columns) f.push_back(c.info);
  return f;
}

}  // namespace quarvel::expr::testing_data
