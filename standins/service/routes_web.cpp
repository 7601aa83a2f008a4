// The web page host: the five legal web pages under /web/. They are test
// pages: each shows its local storage and offers what the embedded view's
// handlers answer to, through the view's bridge (window.orvanta.callHandler):
//   window.orvantaTest.storage()        {"token", "user", "source"} as stored
//   window.orvantaTest.authExpired(n)   calls "orvantaAuthExpired" n times at once
//   window.orvantaTest.restored()       calls "embeddedWebPageRestored"
//   window.orvantaTest.bridged()        whether the bridge is there
//   #download                           a blob link (download "报告.txt") of the text in #download-text
//   #editable, #readonly                fields for the context menu
//   #popup                              a link that opens a new window
// "/web/slow" never finishes loading (its last script is held back), for the
// load watchdog.
#include "standin_service.h"

namespace {

const char kPageTemplate[] = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>%TITLE%</title>
<style>
  body { font-family: "Noto Sans CJK SC", sans-serif; margin: 0; background: #f5f7fa; color: #1f2329; }
  header { background: #ffffff; padding: 20px 32px; border-bottom: 1px solid #e5e6eb; }
  h1 { font-size: 22px; margin: 0; }
  main { padding: 24px 32px; }
  section { background: #ffffff; border-radius: 8px; padding: 16px 20px; margin-bottom: 16px; }
  pre { white-space: pre-wrap; word-break: break-all; font-size: 12px; color: #4e5969; }
  input, textarea { font: inherit; padding: 6px 8px; margin-right: 8px; }
  .tall { height: 1600px; }
</style>
</head>
<body>
<header><h1>%TITLE%</h1></header>
<main>
  <section>
    <p>本页是本地替身服务提供的演示页面。</p>
    <p>
      <input id="editable" type="text" value="可编辑文本">
      <input id="readonly" type="text" value="只读文本" readonly>
    </p>
    <p><textarea id="download-text" rows="2">第一行
第二行</textarea>
      <a id="download" download="报告.txt" href="#">下载报告</a>
      <a id="popup" href="/web/ai-case" target="_blank">新窗口打开</a></p>
  </section>
  <section><pre id="storage"></pre></section>
  <section class="tall"></section>
</main>
<script>
(function () {
  function call(name, arg) {
    if (window.orvanta && window.orvanta.callHandler) return window.orvanta.callHandler(name, arg);
    return Promise.resolve(false);
  }
  function storage() {
    return {
      token: localStorage.getItem("token"),
      user: localStorage.getItem("user"),
      source: localStorage.getItem("source")
    };
  }
  window.orvantaTest = {
    storage: storage,
    bridged: function () { return !!(window.orvanta && window.orvanta.callHandler); },
    authExpired: function (n) {
      var calls = [];
      for (var i = 0; i < (n || 1); i++) calls.push(call("orvantaAuthExpired"));
      return Promise.all(calls);
    },
    restored: function () { return call("embeddedWebPageRestored"); }
  };
  document.getElementById("storage").textContent = JSON.stringify(storage(), null, 2);
  var link = document.getElementById("download");
  function refreshBlob() {
    var blob = new Blob([document.getElementById("download-text").value], { type: "text/plain" });
    link.href = URL.createObjectURL(blob);
  }
  refreshBlob();
  document.getElementById("download-text").addEventListener("input", refreshBlob);
})();
</script>
%TAIL%
</body>
</html>
)HTML";

QByteArray page(const char *title, const char *tail = "")
{
    QByteArray html(kPageTemplate);
    html.replace("%TITLE%", title);
    html.replace("%TAIL%", tail);
    return html;
}

StandinReply html(const QByteArray &body) { return StandinReply::text(body, 200, "text/html; charset=utf-8"); }

StandinReply servePage(StandinService &, const StandinRequest &req)
{
    static const std::map<QString, const char *> titles = {
        {QStringLiteral("/ai-law"), "法律咨询"},
        {QStringLiteral("/ai-case"), "类案检索"},
        {QStringLiteral("/legal-home"), "法条检索"},
        {QStringLiteral("/contract-review"), "合同智审"},
        {QStringLiteral("/intelligent-document"), "智能文书"},
    };
    const QString path = req.path.mid(QStringLiteral("/web").size());
    if (const auto it = titles.find(path); it != titles.end())
        return html(page(it->second));
    if (path == QLatin1String("/slow"))
        return html(page("加载缓慢的页面", R"(<script src="/web/held.js"></script>)"));
    if (path == QLatin1String("/held.js")) {
        StandinReply reply = StandinReply::text("", 200, "text/javascript");
        reply.delayMs = 60 * 60 * 1000;
        return reply;
    }
    return StandinReply::text("<!doctype html><title>404</title><p>页面不存在</p>", 404, "text/html; charset=utf-8");
}

const bool registered = registerStandinRoutes([](StandinService &s) {
    s.onPrefix("GET", QStringLiteral("/web/"), servePage);
});

} // namespace
