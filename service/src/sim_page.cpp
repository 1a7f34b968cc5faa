// The phone simulator: a plain page at /sim/ that joins the current room and dictates into it,
// and drives the simulated model, relay and graphics card. Text reaches the page only as text.
#include "service.hpp"

namespace kalemo::service {

// The view points at a string literal, which lives as long as the program, so callers may keep it
// without copying. Service::sim copies it into the reply body and sends it with a
// Content-Security-Policy that shapes how this page can be written: script and style must stay
// inline, because script-src and style-src list just 'unsafe-inline', and a separate script or
// style file would be blocked even from the same host. Requests made by the script fall under
// default-src 'self', so the relative /sim/ paths work and a fetch to another origin would not.
std::string_view sim_page_html() {
    // The raw literal ends at the first closing parenthesis followed by html and a quote, so the
    // page must not contain that sequence. In the script, each button goes through post(), which
    // shows the outcome and then calls refresh() whether or not the request succeeded; refresh()
    // also runs at load and every 2000 ms, so changes made elsewhere appear too. Keys sent here
    // must match those Service::sim reads. words() trims and drops empty entries: "baş, ,ağrı"
    // becomes ["baş", "ağrı"]. For the graphics card, "hata" sends fail_download true, "kart"
    // sends it false, and "yok" sends just kart false, leaving the rest to the server's defaults.
    return R"html(<!doctype html>
<html lang="tr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kalemo telefon simülatörü</title>
<style>
  body { font: 15px system-ui, sans-serif; background: #0f1b2d; color: #e6edf6; margin: 0; padding: 16px; }
  main { max-width: 520px; margin: 0 auto; }
  fieldset { border: 1px solid #2a3b55; border-radius: 10px; margin: 0 0 14px; padding: 12px; }
  legend { color: #7fd4e6; }
  label { display: block; margin: 6px 0 2px; font-size: 13px; color: #a9b7ca; }
  textarea, input, select { width: 100%; box-sizing: border-box; font: inherit; padding: 6px;
    border-radius: 6px; border: 1px solid #2a3b55; background: #16253b; color: inherit; }
  button { margin-top: 8px; padding: 7px 14px; border-radius: 6px; border: 0; background: #2f8fd8;
    color: #fff; font: inherit; cursor: pointer; }
  #durum { font-family: ui-monospace, monospace; font-size: 13px; white-space: pre-wrap; }
  #sonuc { min-height: 1.4em; color: #ffd27f; }
</style>
</head>
<body>
<main>
<h1>Telefon simülatörü</h1>
<p id="sonuc" role="status"></p>
<fieldset>
  <legend>Oda</legend>
  <div id="durum">yükleniyor…</div>
  <button id="katil" type="button">Telefon odaya katılsın</button>
  <button id="ayril" type="button">Telefon ayrılsın</button>
</fieldset>
<fieldset>
  <legend>Dikte</legend>
  <label for="metin">Metin</label>
  <textarea id="metin" rows="4">Hasta iki gündür devam eden baş ağrısı tarifliyor.</textarea>
  <label for="emin">Emin olunmayan sözcükler (virgülle)</label>
  <input id="emin" value="">
  <label for="duzeltilen">Dil modelinin düzelttiği sözcükler (virgülle)</label>
  <input id="duzeltilen" value="">
  <button id="gonder" type="button">Gönder</button>
</fieldset>
<fieldset>
  <legend>Ses modeli</legend>
  <button id="modelHazir" type="button">Hazır</button>
  <button id="modelIndir" type="button">İndirme yürüt</button>
  <label for="modelNeden">Hata nedeni</label>
  <select id="modelNeden"><option>sertifika</option><option>tls</option><option>dns</option>
    <option>proxy</option><option>engel</option><option>zaman_asimi</option><option>ag</option></select>
  <button id="modelHata" type="button">İndirme hatası</button>
</fieldset>
<fieldset>
  <legend>Aktarma sunucusu</legend>
  <select id="relayNeden"><option value="">bağlı</option><option>sertifika</option><option>tls</option>
    <option>dns</option><option>engel</option><option>proxy</option><option>koptu</option></select>
  <button id="relayUygula" type="button">Uygula</button>
</fieldset>
<fieldset>
  <legend>Ekran kartı</legend>
  <select id="gpuDurum"><option value="yok">kart yok</option><option value="kart">NVIDIA kart, paket yok</option>
    <option value="hata">kart, indirme hata verecek</option><option value="etkin">kart etkin</option></select>
  <button id="gpuUygula" type="button">Uygula</button>
</fieldset>
</main>
<script>
(() => {
  const $ = (id) => document.getElementById(id);
  const words = (text) => text.split(',').map((w) => w.trim()).filter(Boolean);

  async function post(path, body) {
    try {
      const res = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body) });
      const data = await res.json();
      $('sonuc').textContent = res.ok ? 'Tamam' + (data.clients !== undefined ? ` (${data.clients} bağlantı)` : '')
        : data.error;
    } catch (e) {
      $('sonuc').textContent = 'Servise ulaşılamadı: ' + e.message;
    }
    refresh();
  }

  async function refresh() {
    try {
      const s = await (await fetch('/sim/state/')).json();
      $('durum').textContent = [
        'oda: ' + (s.room_code || 'yok') + (s.phone_joined ? ' (telefon bağlı)' : ''),
        'bağlantı: ' + s.clients,
        'model: ' + s.model.status + ' ' + s.model.downloaded + '/' + s.model.total + (s.model.neden ? ' ' + s.model.neden : ''),
        'relay: ' + s.relay.durum + (s.relay.neden ? ' ' + s.relay.neden : ''),
        'gpu: ' + (s.gpu ? (s.gpu.kart ? 'kart' : 'yok') + ' ' + (s.gpu.paket || '') + (s.gpu.kullaniliyor ? ' etkin' : '') : '-'),
      ].join('\n');
    } catch (e) {
      $('durum').textContent = 'Servise ulaşılamadı.';
    }
  }

  $('katil').addEventListener('click', () => post('/sim/phone/', { joined: true }));
  $('ayril').addEventListener('click', () => post('/sim/phone/', { joined: false }));
  $('gonder').addEventListener('click', () => post('/sim/transcript/', {
    text: $('metin').value, uncertain_words: words($('emin').value), llm_changed: words($('duzeltilen').value) }));
  $('modelHazir').addEventListener('click', () => post('/sim/model/', { status: 'ready' }));
  $('modelIndir').addEventListener('click', () => post('/sim/model/download/', { steps: 30, interval_ms: 400 }));
  $('modelHata').addEventListener('click', () => post('/sim/model/download/',
    { steps: 10, interval_ms: 300, neden: $('modelNeden').value }));
  $('relayUygula').addEventListener('click', () => {
    const neden = $('relayNeden').value;
    post('/sim/relay/', neden ? { durum: 'baglanamadi', neden, detay: 'simülasyon: ' + neden } : { durum: 'bagli' });
  });
  $('gpuUygula').addEventListener('click', () => {
    const v = $('gpuDurum').value;
    post('/sim/gpu/', v === 'yok' ? { kart: false } : v === 'etkin' ? { kart: true, kullaniliyor: true, paket: 'hazir' }
      : { kart: true, fail_download: v === 'hata' });
  });
  refresh();
  setInterval(refresh, 2000);
})();
</script>
</body>
</html>
)html";
}

}  // namespace kalemo::service
