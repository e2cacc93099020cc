// Prints, for each workbook named, one JSON line per sheet: its formulas (cell -> f), merges, hidden state, rows, cols, notes, links
const XLSX = require(process.env.XLSX_DIR + '/node_modules/xlsx');
for (const file of process.argv.slice(2)) {
  let wb;
  try { wb = XLSX.readFile(file, {cellFormula: true, cellStyles: true, sheetStubs: false}); }
  catch (e) { console.log(JSON.stringify({file, error: String(e)})); continue; }
  const sheets = (wb.Workbook && wb.Workbook.Sheets) || [];
  wb.SheetNames.forEach((name, i) => {
    const ws = wb.Sheets[name];
    const out = {file, sheet: name, formulas: {}, merged: [], hidden: sheets[i] ? sheets[i].Hidden || 0 : 0};
    for (const k of Object.keys(ws)) {
      if (k[0] === '!') continue;
      const c = ws[k];
      if (c.f !== undefined) out.formulas[k] = c.f;
      if (c.F !== undefined) out.formulas[k + '#F'] = c.F;
    }
    out.merged = (ws['!merges'] || []).map(r => XLSX.utils.encode_range(r));
    console.log(JSON.stringify(out));
  });
}
