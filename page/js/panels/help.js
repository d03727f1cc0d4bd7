// The help tab: the terms a trader meets on the page, explained, and the
// problem report. The text stands in page/index.html (section tab-help) and
// is translated with the page's other fixed texts; other panels open it at
// a term with helpButton() of tabs.js.
import { $, setText, showBox } from '../dom.js';
import { tr, tf } from '../lang.js';
import { post } from '../api.js';

// Writes the problem report; the program shows it in the file manager and
// the page says where it is.
async function makeReport() {
  const button = $('report-make');
  button.disabled = true;
  showBox($('report-error'), null);
  setText($('report-result'), tr('Собираю отчёт…'));
  const r = await post('/api/report');
  button.disabled = false;
  if (r.error) {
    setText($('report-result'), '');
    showBox($('report-error'), r.error);
    return;
  }
  setText($('report-result'), tf('Отчёт сохранён: {0}', r.data.path));
}

export const panel = {
  id: 'help',
  tab: 'help',
  mount() {
    $('report-make').addEventListener('click', makeReport);
  },
};
