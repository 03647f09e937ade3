// The quarvel-catalogs program as a user runs it: options, messages, exit codes, files.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using quarvel::test::Outcome;
using quarvel::test::slurp;

// Opens the file for writing, so it is created or truncated, and writes in binary mode so the CR
// LF line ends reach the program byte for byte. The temporary stream is flushed and closed at the
// end of the statement, before the next run reads it.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh temporary folder. SetUp writes three small sources into it: two product
// records, one unit and one bank. The program's tables go to dir/out.
class CatalogsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "p.csv",
              "clave,descripcion,iva_trasladado,ieps_trasladado,complemento,vigencia_desde,"
              "vigencia_hasta,estimulo_frontera,similares\r\n"
              "50405300,Cebollas,Opcional,Opcional,,2019-01-07,,1,\r\n"
              "50405301,Cebolla albion,Opcional,Opcional,,2019-01-07,,1,\r\n");
    writeFile(dir / "u.csv",
              "clave,nombre,descripcion,nota,vigencia_desde,vigencia_hasta,simbolo\r\n"
              "H87,Pieza,,,2017-01-01,,\r\n");
    // The bank's legal name is quoted because it holds commas; the importer must keep it as one
    // cell to find six columns.
    writeFile(dir / "b.csv",
              "clave,nombre_corto,razon_social,rfc,vigencia_desde,vigencia_hasta\r\n"
              "030,BAJIO,\"Banco del Bajío, S.A., Institución de Banca Múltiple\",BBA940707IE1,"
              "2017-01-01,\r\n");
  }
  Outcome run(const std::vector<std::string>& args) {
    // The scratch folder is the test folder itself, so each run overwrites the same stdout and
    // stderr files there; they never land in dir/out.
    return quarvel::test::runProgram(QUARVEL_CATALOGS_EXE, args, dir);
  }

  // Only the three source options and no output folder, so on its own this is an incomplete
  // command line, as WrongCommandLines uses it.
  std::vector<std::string> sources() {
    return {"--products", (dir / "p.csv").string(), "--units", (dir / "u.csv").string(),
            "--banks",    (dir / "b.csv").string()};
  }
  // Takes `args` by value and appends `more`. For example, with(sources(), {out}) gives the six
  // source words followed by the folder.
  std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Sorted so the comparison with allFiles does not depend on directory order. The error_code
  // overload turns a missing folder into an empty list rather than an exception, which the
  // full-disk test relies on.
  std::vector<std::string> files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Kept in sorted byte order, since files() returns names that way: "CatBancos" < "CatProdS" <
  // "CatUnids", and ".adi" < ".adt". Each catalog has one table and one index.
  const std::vector<std::string> allFiles{"CatBancos.adi", "CatBancos.adt", "CatProdS.adi",
                                          "CatProdS.adt",  "CatUnids.adi",  "CatUnids.adt"};
  // Must be declared before `dir`: members are initialized in declaration order, so `dir` copies
  // the path of an already created folder.
  const quarvel::test::TempDir tempDir;
  const fs::path dir = tempDir.path();
};

TEST_F(CatalogsProgram, HelpExplainsEveryOption) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option :
       {"--products", "--units", "--banks", "--sat-dir", "--header", "--no-header",
        "--capitalize-banks", "--force", "--quiet", "--help", "OUTPUT_FOLDER", "Exit status"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  // The short option must print exactly the same text as the long one.
  EXPECT_EQ(run({"-h"}).out, r.out);
}

TEST_F(CatalogsProgram, WrongCommandLines) {
  // The cases are: no arguments, no output folder, only one source, an unknown option, two output
  // folders, and an option missing its value at the end.
  const std::vector<std::vector<std::string>> cases = {
      {},
      sources(),
      {"--products", (dir / "p.csv").string(), (dir / "out").string()},
      with(sources(), {"--bogus", (dir / "out").string()}),
      with(sources(), {(dir / "out").string(), (dir / "other").string()}),
      {(dir / "out").string(), "--products"},
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    // A rejected command line must not create the output folder.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST_F(CatalogsProgram, BuildsAndSumsUp) {
  const Outcome r = run(with(sources(), {(dir / "out").string()}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Not a terminal: no progress bar, only the summary line.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  EXPECT_NE(r.out.find("CatProdS 2, CatUnids 1, CatBancos 1 records"), std::string::npos) << r.out;
  EXPECT_EQ(files(dir / "out"), allFiles);
}

TEST_F(CatalogsProgram, QuietPrintsNothing) {
  const Outcome r = run(with(sources(), {"--quiet", (dir / "out").string()}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(files(dir / "out"), allFiles);
}

TEST_F(CatalogsProgram, SatFolderWithoutHeaders) {
  fs::create_directories(dir / "sat");
  // Keeps everything after the first CR LF, so each file starts with its first record.
  auto dropHeader = [](const std::string& s) { return s.substr(s.find("\r\n") + 2); };
  writeFile(dir / "sat" / "prodserv.csv", dropHeader(slurp(dir / "p.csv")));
  writeFile(dir / "sat" / "unidades.csv", dropHeader(slurp(dir / "u.csv")));
  writeFile(dir / "sat" / "bancos.csv", dropHeader(slurp(dir / "b.csv")));
  const Outcome r =
      run({"--sat-dir", (dir / "sat").string(), "--no-header", (dir / "out").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("CatProdS 2, CatUnids 1, CatBancos 1 records"), std::string::npos) << r.out;
}

TEST_F(CatalogsProgram, ExistingTablesNeedForce) {
  ASSERT_EQ(run(with(sources(), {"--quiet", (dir / "out").string()})).exitCode, 0);
  // Replaces one index with a marker so the test can see whether the refused run touched it.
  writeFile(dir / "out" / "CatBancos.adi", "mine");
  const Outcome r = run(with(sources(), {(dir / "out").string()}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir / "out" / "CatBancos.adi"), "mine");
  // The refusal prints nothing on stdout.
  EXPECT_EQ(r.out, "");

  const Outcome forced = run(with(sources(), {"--force", (dir / "out").string()}));
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(slurp(dir / "out" / "CatBancos.adi"), "mine");
  // After the forced rebuild the folder again holds exactly the six tables, with no extra files
  // left.
  EXPECT_EQ(files(dir / "out"), allFiles);
}

TEST_F(CatalogsProgram, MissingOrEmptySourceTouchesNothing) {
  // The units source fails in two ways, missing and zero bytes long. In each case the error must
  // name that file, and no output folder may appear.
  writeFile(dir / "empty.csv", "");
  for (const char* source : {"missing.csv", "empty.csv"}) {
    const Outcome r =
        run({"--products", (dir / "p.csv").string(), "--units", (dir / source).string(), "--banks",
             (dir / "b.csv").string(), (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(source), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST_F(CatalogsProgram, UnwritableFolder) {
  writeFile(dir / "afile", "a regular file");
  // The output path goes under a regular file, so the folder cannot be created. Only a nonzero
  // code is required, and the file must stay intact.
  const Outcome r = run(with(sources(), {(dir / "afile" / "sub").string()}));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("afile/sub"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir / "afile"), "a regular file");
}

TEST_F(CatalogsProgram, BadSourceExitsWithCode1NamingFileLineAndColumn) {
  ASSERT_EQ(run(with(sources(), {"--quiet", (dir / "out").string()})).exitCode, 0);
  std::vector<std::string> before;
  for (const std::string& name : allFiles) before.push_back(slurp(dir / "out" / name));
  struct Case {
    std::string products;
    std::string message;
  };
  // The products header line up to and including its '\n', reused so that only the record line
  // differs between cases.
  const std::string header = slurp(dir / "p.csv").substr(0, slurp(dir / "p.csv").find('\n') + 1);
  // Column 53 is where the tenth cell starts. The nine cells and their commas take 52 characters:
  // 9+9+9+9+1+11+1+2+1. The seven-digit key fails the eight-digit check at column 1.
  const Case cases[] = {
      // A tenth value, where the products table has its numeric id field.
      {"clave\r\n1,2,3,4,5,6,7,8,9,ten\r\n", ": line 1: expected columns clave, descripcion"},
      {header + "50405300,Cebollas,Opcional,Opcional,,2019-01-07,,1,,EXTRA1\r\n",
       ": line 2, column 53: expected 9 columns, found 10"},
      {header + "5040530,Cebollas,Opcional,Opcional,,2019-01-07,,1,\r\n",
       ": line 2, column 1: key \"5040530\" is not 8 digits"},
  };
  for (const Case& c : cases) {
    writeFile(dir / "bad.csv", c.products);
    const Outcome r =
        run({"--products", (dir / "bad.csv").string(), "--units", (dir / "u.csv").string(),
             "--banks", (dir / "b.csv").string(), "--force", (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    // find() == 0 requires the message to start stderr, with the program name, the role of the
    // file, its path and the place.
    EXPECT_EQ(
        r.err.find("quarvel-catalogs: products file " + (dir / "bad.csv").string() + c.message), 0u)
        << r.err;
    // Even with --force, a rejected source leaves the six earlier tables byte for byte as they
    // were.
    EXPECT_EQ(files(dir / "out"), allFiles);
    for (size_t i = 0; i < allFiles.size(); ++i)
      EXPECT_EQ(slurp(dir / "out" / allFiles[i]), before[i]) << allFiles[i];
  }
}

// The disk fills up while the tables are written: the storage engine's failure ends the
// build with code 2, and no table, half or whole, nor a scratch folder is left. The disk is
// a small tmpfs (mounting needs root).
TEST_F(CatalogsProgram, FullDiskExitsWithCode2AndLeavesNothing) {
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  // A 48k tmpfs is too small for the tables built from 2002 products. Mounting fails without root,
  // and the test is then skipped.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=48k") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not allowed here (not root)";
  std::string many = slurp(dir / "p.csv");
  // Keys 10000000 to 10001999 all have eight digits, so every added record passes the key check
  // and only space runs out.
  for (int i = 0; i < 2000; ++i)
    many += std::to_string(10000000 + i) + ",Producto de prueba " + std::to_string(i) +
            ",Opcional,Opcional,,2019-01-07,,1,\r\n";
  writeFile(dir / "many.csv", many);
  const Outcome r =
      run({"--products", (dir / "many.csv").string(), "--units", (dir / "u.csv").string(),
           "--banks", (dir / "b.csv").string(), (disk / "out").string()});
  // Listed before unmounting, because after the detach the path shows the folder underneath
  // instead of the tmpfs.
  const std::vector<std::string> left = files(disk / "out");
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("full"), std::string::npos) << r.err;
  // left[0] is read only when the assertion fails, which means `left` is not empty then.
  EXPECT_TRUE(left.empty()) << left.size() << " files left, first " << left[0];
}

// Updates from the SAT's workbooks (tests/catalog/workbooks).

std::string workbook(const std::string& name) {
  // The workbooks come from the folder the build names in QUARVEL_WORKBOOKS_DIR.
  return (fs::path(QUARVEL_WORKBOOKS_DIR) / name).string();
}

TEST_F(CatalogsProgram, HelpExplainsTheWorkbooks) {
  const Outcome r = run({"--help"});
  for (const char* text : {"--cfdi-workbook", "--nomina-workbook", "c_ClaveProdServ",
                           "c_ClaveUnidad", "c_Banco", "RFC"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST_F(CatalogsProgram, WrongWorkbookCommandLines) {
  const std::string out = (dir / "out").string();
  // The cases are: the payroll workbook alone, the CFDI workbook combined with --products, the
  // CFDI workbook combined with --sat-dir, and the workbook option without a value.
  const std::vector<std::vector<std::string>> cases = {
      {"--nomina-workbook", workbook("nomina.xls"), out},
      {"--cfdi-workbook", workbook("cfdi.xls"), "--products", (dir / "p.csv").string(), out},
      {"--cfdi-workbook", workbook("cfdi.xls"), "--sat-dir", dir.string(), out},
      {out, "--cfdi-workbook"},
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST_F(CatalogsProgram, WorkbooksReplaceTheCatalogsAndNameTheEdition) {
  const std::string out = (dir / "out").string();
  // Builds CSV tables first, so the workbook run meets existing catalogs.
  ASSERT_EQ(run(with(sources(), {"--quiet", out})).exitCode, 0);
  const std::vector<std::string> update = {"--cfdi-workbook", workbook("cfdi.xls"),
                                           "--nomina-workbook", workbook("nomina.xls"), out};
  // Existing catalogs are replaced only with --force, as from CSV files; reading the RFCs of
  // the bank catalog changed nothing.
  std::vector<std::string> before;
  for (const std::string& name : allFiles) before.push_back(slurp(dir / "out" / name));
  // Without --force the update must fail and leave all six files unchanged.
  const Outcome refused = run(update);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  for (size_t i = 0; i < allFiles.size(); ++i)
    EXPECT_EQ(slurp(dir / "out" / allFiles[i]), before[i]) << allFiles[i];

  const Outcome r = run(with({"--force"}, update));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The workbooks give 3 products, 4 units and 3 banks. The stdout line also names the CFDI
  // workbook's edition after its path.
  EXPECT_NE(r.out.find("CatProdS 3, CatUnids 4, CatBancos 3 records"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(workbook("cfdi.xls") + ": Versión 4.0, Revisión 0, publicada 29/12/2020\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(files(dir / "out"), allFiles);
}

// Whatever is wrong with a workbook: exit 1, a message naming the place, and the catalogs in
// the folder as they were, with nothing left beside them.
TEST_F(CatalogsProgram, FaultyWorkbooksLeaveTheCatalogsAsTheyWere) {
  const std::string out = (dir / "out").string();
  ASSERT_EQ(run(with(sources(), {"--quiet", out})).exitCode, 0);
  std::vector<std::string> before;
  for (const std::string& name : allFiles) before.push_back(slurp(dir / "out" / name));

  struct Case {
    const char* cfdi;
    const char* nomina;
    const char* where;
  };
  // Each case points at one fault: a missing sheet or column, a bad key, a bad or numeric date, no
  // records, an encrypted, truncated or non-Excel file. Passing cfdi.xls as the payroll workbook
  // leaves no c_Banco sheet.
  const std::vector<Case> cases = {
      {"cfdi_missing_sheet.xls", "nomina.xls", "no sheet named c_ClaveUnidad"},
      {"cfdi_renamed_column.xls", "nomina.xls", "sheet c_ClaveProdServ, row 4"},
      {"cfdi_missing_column.xls", "nomina.xls", "sheet c_ClaveUnidad, row 4"},
      {"cfdi_short_key.xls", "nomina.xls", "sheet c_ClaveProdServ, row 6, column A"},
      {"cfdi_unit_key.xls", "nomina.xls", "sheet c_ClaveUnidad, row 8, column A"},
      {"cfdi.xls", "nomina_bank_key.xls", "sheet c_Banco, row 6, column A"},
      {"cfdi_bad_date.xls", "nomina.xls", "sheet c_ClaveUnidad, row 7, column G"},
      {"cfdi_number_date.xls", "nomina.xls", "sheet c_ClaveProdServ, row 5, column F"},
      {"cfdi_no_records.xls", "nomina.xls", "sheet c_ClaveUnidad, row 5"},
      {"cfdi_encrypted.xls", "nomina.xls", "encrypted"},
      {"cfdi_truncated.xls", "nomina.xls", "damaged"},
      {"cfdi_csv.xls", "nomina.xls", "not an Excel 97-2003 workbook"},
      {"cfdi.xls", "cfdi.xls", "no sheet named c_Banco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfdi + std::string(" ") + c.nomina);
    const Outcome r = run({"--cfdi-workbook", workbook(c.cfdi), "--nomina-workbook",
                           workbook(c.nomina), "--force", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
    // Every message names a workbook file, and stdout stays empty.
    EXPECT_NE(r.err.find(".xls"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(dir / "out"), allFiles);
    for (size_t i = 0; i < allFiles.size(); ++i)
      EXPECT_EQ(slurp(dir / "out" / allFiles[i]), before[i]) << allFiles[i];
  }
}

TEST_F(CatalogsProgram, BanksFromTheFolderOrTheCsvFile) {
  const std::string out = (dir / "out").string();
  // A new folder: the banks must come from somewhere.
  const Outcome none = run({"--cfdi-workbook", workbook("cfdi.xls"), out});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no bank source"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(dir / "out"));

  const Outcome fromCsv =
      run({"--cfdi-workbook", workbook("cfdi.xls"), "--banks", (dir / "b.csv").string(), out});
  EXPECT_EQ(fromCsv.exitCode, 0) << fromCsv.err;
  EXPECT_NE(fromCsv.out.find("CatProdS 3, CatUnids 4, CatBancos 1 records"), std::string::npos)
      << fromCsv.out;

  // The banks of the catalog in the folder, kept as they are.
  const Outcome kept = run({"--cfdi-workbook", workbook("cfdi.xls"), "--force", out});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_NE(kept.out.find("CatProdS 3, CatUnids 4, CatBancos 1 records"), std::string::npos)
      << kept.out;
}

}  // namespace
