// SheetJS's reading of each workbook named: one JSON line a sheet, its
// formulas' texts by cell (.f), for tests/corpus/formulas_sheetjs.py. The
// peer's folder is $XLSX_DIR (its node_modules/xlsx).
const XLSX = require(process.env.XLSX_DIR + '/node_modules/xlsx');
for (const file of process.argv.slice(2)) {
  let wb;
  try {
    wb = XLSX.readFile(file, {cellFormula: true});
  } catch (e) {
    console.log(JSON.stringify({file, error: String(e)}));
    continue;
  }
  for (const name of wb.SheetNames) {
    const ws = wb.Sheets[name];
    const out = {file, sheet: name, formulas: {}};
    for (const k of Object.keys(ws)) {
      if (k[0] !== '!' && ws[k].f !== undefined) out.formulas[k] = ws[k].f;
    }
    console.log(JSON.stringify(out));
  }
}
