// The peer's side of compare_ssf.py: each line of standard input a JSON array
// [format, value, date1904] (value a number, or {"text": ...}); each line out
// the JSON text that ssf shows, or {"error": ...} when it refuses.
const path = process.argv[2];
const SSF = require(path);
const lines = require("fs").readFileSync(0, "utf8").split("\n");
const out = [];
for (const line of lines) {
  if (line === "") continue;
  const [format, value, date1904] = JSON.parse(line);
  try {
    const v = typeof value === "object" ? value.text : value;
    out.push(JSON.stringify(SSF.format(format, v, {date1904: date1904})));
  } catch (e) {
    out.push(JSON.stringify({error: String(e)}));
  }
}
process.stdout.write(out.join("\n") + "\n");
