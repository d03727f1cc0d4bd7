// Settings: how Steam sell prices are chosen, fees and the outlier cap, the
// display currency with a manual rate, and how much of the second currency
// is shown.
//
// A program without the settings route (404) still lets the page show
// amounts as the user chose: the choice is then held by the page for this
// session, and the page says so.
'use strict';

const FX_MODES = [
  ['auto', 'В сводке расчёта'],
  ['full', 'Везде'],
  ['lite', 'Нигде'],
];

const Settings = {
  local: loadLocal(),   // choices the program could not store
  filled: false,
  routeMissing: false,

  init() {
    fillSelect($('set-fx-mode'), FX_MODES, 'auto');
    for (const input of document.querySelectorAll('#set-sell-mode input')) {
      input.addEventListener('change', () => this.saveSellMode(input.value));
    }
    for (const input of document.querySelectorAll('#set-currency input')) {
      input.addEventListener('change', () => this.setCurrency(input.value));
    }
    $('set-fees-save').addEventListener('click', () => this.saveFees());
    $('set-fx-save').addEventListener('click', () => this.saveFx());
    for (const b of document.querySelectorAll('#cur-switch button')) b.addEventListener('click', () => this.setCurrency(b.dataset.cur));
  },

  // Values from the status route fill the form once, and again after each
  // change the program confirmed.
  onStatus(s) {
    if (this.filled) return;
    this.filled = true;
    this.fill(s);
  },

  fill(s) {
    const mode = s.sell_mode || 'history';
    for (const input of document.querySelectorAll('#set-sell-mode input')) input.checked = input.value === mode;
    if (s.fees) {
      $('set-fee-market').value = String(Number((s.fees.market * 100).toFixed(2)));
      $('set-fee-steam').value = String(Number((s.fees.steam * 100).toFixed(2)));
    }
    $('set-cap').checked = !!s.cap_outliers;
    const fx = s.fx || {};
    const manual = this.local.fx_manual !== undefined ? this.local.fx_manual : fx.manual;
    $('set-fx-manual').value = manual ? String(manual) : '';
    $('set-fx-mode').value = this.local.fx_mode || s.fx_mode || 'auto';
    this.showCurrency(effectiveCurrency(s));
    setText($('set-cbr'), fx.cbr ? tf('Курс ЦБ: {0} ₽ за $ на {1}', fx.cbr.toFixed(2), fx.cbr_date || '—') : tr('Курс ЦБ не загружен'));
  },

  showCurrency(cur) {
    for (const input of document.querySelectorAll('#set-currency input')) input.checked = input.value === cur;
    for (const b of document.querySelectorAll('#cur-switch button')) b.classList.toggle('on', b.dataset.cur === cur);
  },

  // Sends settings; resolves to 'saved', 'local' (the program has no
  // settings route) or an error text.
  async send(fields) {
    const r = await post('/api/settings', fields);
    if (r.status === 404) {
      this.routeMissing = true;
      return 'local';
    }
    if (r.status !== 200) return r.error;
    if (r.data && Array.isArray(r.data.errors) && r.data.errors.length) return r.data.errors.join('; ');
    // What the page shows follows the status: read it now, so a saved choice
    // shows at once instead of at the next poll.
    const st = await get('/api/status', 8000);
    if (st.status === 200 && st.data) App.status = st.data;
    return 'saved';
  },

  note(id, text) {
    const box = $(id);
    box.hidden = !text;
    box.textContent = text ? tr(text) : '';
  },

  async saveSellMode(mode) {
    const res = await this.send({ sell_mode: mode });
    if (res === 'saved') return this.note('set-sell-note', null);
    // The sell mode lives in the program's prices: the page cannot stand in.
    const s = App.status || {};
    for (const input of document.querySelectorAll('#set-sell-mode input')) input.checked = input.value === (s.sell_mode || 'history');
    this.note('set-sell-note', res === 'local' ? 'Эта версия программы не умеет менять способ оценки продаж.' : res);
  },

  async setCurrency(cur) {
    this.showCurrency(cur);
    const res = await this.send({ currency: cur });
    if (res === 'local') {
      this.keepLocal({ currency: cur });
      this.note('set-fx-note', 'Эта версия программы не сохраняет валюту: выбор действует, пока открыта страница.');
    } else if (res !== 'saved') {
      this.note('set-fx-note', res);
    } else {
      this.keepLocal({ currency: undefined });
      this.note('set-fx-note', null);
    }
    App.applyMoney();
  },

  async saveFx() {
    const text = $('set-fx-manual').value.trim().replace(',', '.');
    const n = Number(text);
    let manual = null;
    if (text !== '') {
      if (!isFinite(n) || n <= 10 || n >= 1000) return this.note('set-fx-note', 'Свой курс должен быть от 10 до 1000 ₽ за доллар.');
      manual = n;
    }
    const mode = $('set-fx-mode').value;
    const res = await this.send({ fx_manual: manual, fx_mode: mode });
    if (res === 'local') {
      this.keepLocal({ fx_manual: manual, fx_mode: mode });
      this.note('set-fx-note', 'Эта версия программы не сохраняет курс и режим валюты: выбор действует, пока открыта страница.');
    } else if (res !== 'saved') {
      this.note('set-fx-note', res);
    } else {
      this.keepLocal({ fx_manual: undefined, fx_mode: undefined });
      this.note('set-fx-note', 'Сохранено.');
    }
    App.applyMoney();
  },

  async saveFees() {
    const market = Number($('set-fee-market').value.replace(',', '.'));
    const steam = Number($('set-fee-steam').value.replace(',', '.'));
    if (!isFinite(market) || !isFinite(steam) || market < 0 || steam < 0 || market > 50 || steam > 50) {
      return this.note('set-fees-note', 'Комиссия — число от 0 до 50 %.');
    }
    const r = await post('/api/fees', { market: market / 100, steam: steam / 100, cap_outliers: $('set-cap').checked });
    if (r.status !== 200) return this.note('set-fees-note', r.error);
    this.note('set-fees-note', 'Комиссии применены. Пересчитай контракт, чтобы увидеть новые цифры.');
  },

  keepLocal(fields) {
    for (const [k, v] of Object.entries(fields)) {
      if (v === undefined) delete this.local[k];
      else this.local[k] = v;
    }
    try {
      sessionStorage.setItem('orvane.local', JSON.stringify(this.local));
    } catch (e) {
      /* nothing to keep */
    }
  },

  async done(flag) {
    const res = await this.send({ onboarded: flag });
    if (res === 'local') this.keepLocal({ onboarded: flag });
  },
};

function loadLocal() {
  try {
    const v = JSON.parse(sessionStorage.getItem('orvane.local') || '{}');
    return v && typeof v === 'object' ? v : {};
  } catch (e) {
    return {};
  }
}

function effectiveCurrency(s) {
  return Settings.local.currency || (s.fx && s.fx.currency) || (T.lang === 'ru' ? 'RUB' : 'USD');
}
function effectiveRate(s) {
  const m = Settings.local.fx_manual;
  if (typeof m === 'number' && m > 0) return m;
  if (m === null && s.fx && s.fx.cbr) return s.fx.cbr;  // the user cleared the manual rate here
  return (s.fx && s.fx.rate) || 0;
}
