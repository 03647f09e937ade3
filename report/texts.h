/*
 * The fixed texts of the report windows, each built at call time from a Spanish and an English
 * wording handed to kit::tr2. Texts with %1 and %2 are QString patterns that the caller fills with
 * arg(). An "&" marks the mnemonic letter of a Qt button or menu label. pdfNotWritten is the one
 * text given in Spanish only, matching the reasons from WriteFailure that fill it.
 */
#pragma once
// The fixed texts of the progress and preview windows, in the desktop's language.

#include <QString>

#include "kit/lang.h"

namespace quarvel::report::text {

inline QString printing() {
  return kit::tr2("Imprimiendo", "Printing");
}
inline QString stopPrinting() {
  return kit::tr2("Parar impresión", "Stop printing");
}
inline QString jobName() {
  return kit::tr2("Documento", "Job name");
}
inline QString actualPage() {
  return kit::tr2("Página actual", "Actual page");
}
// %1 is the page shown and %2 the page count: arg(3).arg(10) gives "Página 3 de 10".
inline QString pageOf() {
  return kit::tr2("Página %1 de %2", "Page %1 of %2");
}
inline QString zoom() {
  return kit::tr2("Zoom", "Zoom");
}
inline QString firstPage() {
  return kit::tr2("Primera página", "First page");
}
inline QString previousPage() {
  return kit::tr2("Página anterior", "Previous page");
}
inline QString nextPage() {
  return kit::tr2("Página siguiente", "Next page");
}
inline QString lastPage() {
  return kit::tr2("Última página", "Last page");
}
inline QString pageWidth() {
  return kit::tr2("Ancho de página", "Page width");
}
inline QString pageHeight() {
  return kit::tr2("Largo de página", "Page height");
}
inline QString fullPage() {
  return kit::tr2("Toda la página", "Full page");
}
inline QString print() {
  return kit::tr2("Imprimir", "Print");
}
inline QString exit() {
  return kit::tr2("Salir", "Exit");
}
// The "&" makes the following letter the mnemonic, so Alt+T selects it in the Spanish wording.
inline QString printAll() {
  return kit::tr2("&Todo", "&All");
}
inline QString printCurrent() {
  return kit::tr2("&Pagina actual", "Actual &page");
}
inline QString printRange() {
  return kit::tr2("&Selección", "&Selection");
}
inline QString selectPrinter() {
  return kit::tr2("Seleccionar impresora", "Select printer");
}
inline QString accept() {
  return kit::tr2("&Aceptar", "&Ok");
}
inline QString cancel() {
  return kit::tr2("&Cancelar", "&Cancel");
}
inline QString generatePdf() {
  return kit::tr2("Generar archivo PDF", "Generate PDF file");
}
inline QString generatingPdf() {
  return kit::tr2("Generando PDF", "Generating PDF");
}
// "Generando PDF: página n de N"
inline QString pdfProgress() {
  // Same order as pageOf: the page being generated, then the total.
  return kit::tr2("Generando PDF: página %1 de %2", "Generating PDF: page %1 of %2");
}
inline QString stop() {
  return kit::tr2("&Parar", "&Stop");
}
inline QString pageNumber() {
  return kit::tr2("Ir a la página", "Go to page");
}
// The file name and the reason in words; Spanish only, as the reasons are.
inline QString pdfNotWritten() {
  // %1 is the file name and %2 the reason from WriteFailure.
  return QStringLiteral("No se pudo escribir el archivo %1: %2");
}
inline QString replaceFile() {
  // %1 is the file name. The \n puts the question on its own line.
  return kit::tr2("El archivo %1 ya existe.\n¿Desea reemplazarlo?",
                  "The file %1 already exists.\nDo you want to replace it?");
}

}  // namespace quarvel::report::text
