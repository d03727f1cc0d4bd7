// CSV for spreadsheet programs: UTF-8 with a byte-order mark (so Cyrillic
// names read right), CRLF line ends, and the separator and decimal mark a
// spreadsheet of the page's language expects: semicolons and decimal commas
// in Russian (where the comma is the decimal mark), commas and decimal
// points otherwise. A text cell that a spreadsheet would take for a formula
// gets a leading apostrophe.

const BOM = '\ufeff';

// The separator and decimal mark of a language.
export function csvMarks(lang) {
  return lang === 'ru' ? { sep: ';', decimal: ',' } : { sep: ',', decimal: '.' };
}

function cell(v, marks) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'number') return isFinite(v) ? String(v).replace('.', marks.decimal) : '';
  if (typeof v === 'boolean') return v ? '1' : '0';
  let t = String(v);
  if (/^[=+\-@\t\r]/.test(t)) t = "'" + t;
  const special = t.includes(marks.sep) || /["\r\n]/.test(t) || /^\s|\s$/.test(t);
  return special ? '"' + t.replace(/"/g, '""') + '"' : t;
}

// rows: a list of lists (the first one the header); lang: the page's language.
export function csvText(rows, lang = 'en') {
  const marks = csvMarks(lang);
  return BOM + rows.map((r) => r.map((v) => cell(v, marks)).join(marks.sep)).join('\r\n') + '\r\n';
}

// A number rounded for a table cell (no binary noise such as 0.30000000000000004).
export function round(x, decimals) {
  if (x === null || x === undefined || !isFinite(x)) return null;
  return Number(x.toFixed(decimals));
}

// Offers the text as a file download.
export function download(fileName, text) {
  const blob = new Blob([text], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The text on the clipboard; resolves to true when it got there.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    const area = document.createElement('textarea');
    area.value = text;
    area.style.cssText = 'position:fixed;left:-9999px;top:0';
    document.body.appendChild(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e2) {
      ok = false;
    }
    area.remove();
    return ok;
  }
}
