// The web page host: the five legal web pages under /web/. Each is a plain
// page of its tool (title, a form, a result area) as a new user meets it; it
// reads nothing from the login the embedded view stores and shows none of it.
//
// The embedded view's tests add "?fixture=bridge" to any of them for what they
// drive through the view's bridge (window.orvanta.callHandler):
//   window.orvantaTest.storage()        {"token", "user", "source"} as stored
//   window.orvantaTest.authExpired(n)   calls "orvantaAuthExpired" n times at once
//   window.orvantaTest.restored()       calls "embeddedWebPageRestored"
//   window.orvantaTest.bridged()        whether the bridge is there
//   #download                           a blob link (download "报告.txt") of the text in #download-text
//   #editable, #readonly                fields for the context menu
//   #popup                              a link that opens a new window
//   a tall block at the end             so the page scrolls
// "/web/slow" (a test page) never finishes loading (its last script is held
// back), for the load watchdog.
#include "standin_service.h"

#include <QUrlQuery>

namespace {

// One page per tool, filled by render: each %NAME% marker takes a ToolPage field, or the bridge
// fixture parts for %FIXTURE%, %TALL% and %TAIL%. Its script keeps submits local. A submit
// replaces any earlier note with one fixed text and hides the empty message; a reset removes the
// note and shows the message again; nothing is sent anywhere.
const char kPageTemplate[] = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>%TITLE%</title>
<style>
  * { box-sizing: border-box; }
  html { scrollbar-width: thin; scrollbar-color: #d0d5dd transparent; }
  ::-webkit-scrollbar { width: 6px; height: 6px; }
  ::-webkit-scrollbar-track { background: transparent; }
  ::-webkit-scrollbar-thumb { background: #d0d5dd; border-radius: 3px; }
  body { font-family: "Noto Sans CJK SC", sans-serif; font-size: 14px; line-height: 1.6; margin: 0;
         background: #f7f8fa; color: #333333; }
  main { max-width: 860px; margin: 0 auto; padding: 32px 24px 48px; }
  h1 { font-size: 20px; font-weight: 600; line-height: 1.4; color: #101828; margin: 0 0 4px; }
  .lead { color: #667085; margin: 0 0 20px; font-size: 13px; }
  .card { background: #ffffff; border: 1px solid #e4e7ec; border-radius: 12px; padding: 20px 24px; margin-bottom: 16px; }
  .card h2 { font-size: 15px; font-weight: 600; color: #222938; margin: 0 0 12px; }
  label { display: block; font-size: 13px; color: #475467; margin: 0 0 6px; }
  .field { margin-bottom: 14px; }
  .row { display: flex; gap: 12px; }
  .row .field { flex: 1; }
  input[type=text], textarea, select {
    width: 100%; font: inherit; color: #333333; background: #ffffff; padding: 8px 12px;
    border: 1px solid #d0d5dd; border-radius: 8px; outline: none; }
  input[type=text]:focus, textarea:focus, select:focus { border-color: #3f59ff; }
  input[readonly] { background: #f5f6f8; color: #667085; }
  textarea { resize: vertical; min-height: 96px; }
  .choices { display: flex; gap: 8px; flex-wrap: wrap; }
  .choices label { display: inline-flex; align-items: center; gap: 6px; margin: 0; padding: 6px 12px;
                   border: 1px solid #d0d5dd; border-radius: 8px; color: #333333; font-size: 14px; cursor: pointer; }
  .drop { border: 1px dashed #d0d5dd; border-radius: 8px; padding: 20px; text-align: center; color: #667085;
          background: #f5f6f8; }
  .pick-row { margin: 10px 0 0; }
  .pick { display: inline-block; margin: 0 8px 0 0; padding: 4px 14px; border: 1px solid #d0d5dd; border-radius: 8px;
          background: #ffffff; color: #333333; font-size: 13px; cursor: pointer; }
  .actions { display: flex; justify-content: flex-end; gap: 8px; }
  button { font: inherit; border-radius: 8px; padding: 8px 20px; cursor: pointer; border: 1px solid #3f59ff;
           background: #3f59ff; color: #ffffff; }
  button.plain { background: #ffffff; color: #475467; border-color: #d0d5dd; }
  a { color: #3f59ff; text-decoration: none; }
  a:hover { text-decoration: underline; }
  .empty { color: #98a2b3; text-align: center; padding: 28px 0 20px; }
  .note { color: #475467; background: #f5f6f8; border-radius: 8px; padding: 12px 16px; margin: 0; white-space: pre-wrap; }
  .tall { height: 1600px; }
</style>
</head>
<body>
<main>
  <h1>%TITLE%</h1>
  <p class="lead">%LEAD%</p>
%FIXTURE%
  <form class="card" id="tool-form" autocomplete="off">
%FORM%
    <div class="actions">
      <button type="reset" class="plain">清空</button>
      <button type="submit">%ACTION%</button>
    </div>
  </form>
  <section class="card" id="result">
    <h2>%RESULT%</h2>
    <p class="empty" id="result-empty">%EMPTY%</p>
  </section>
%TALL%
</main>
<script>
(function () {
  var form = document.getElementById("tool-form");
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var result = document.getElementById("result");
    var old = document.getElementById("result-note");
    if (old) old.remove();
    var note = document.createElement("p");
    note.id = "result-note";
    note.className = "note";
    note.textContent = "已收到您的请求。本地服务只提供页面框架，不连接分析服务，因此这里不会生成结果。";
    document.getElementById("result-empty").style.display = "none";
    result.appendChild(note);
  });
  form.addEventListener("reset", function () {
    var old = document.getElementById("result-note");
    if (old) old.remove();
    document.getElementById("result-empty").style.display = "";
  });
})();
</script>
%TAIL%
</body>
</html>
)HTML";

// What the embedded view's tests drive; only with "?fixture=bridge".
const char kBridgeFixture[] = R"HTML(  <section class="card" id="bridge-fixture">
    <h2>桥接测试</h2>
    <div class="row">
      <div class="field"><input id="editable" type="text" value="可编辑文本"></div>
      <div class="field"><input id="readonly" type="text" value="只读文本" readonly></div>
    </div>
    <div class="field"><textarea id="download-text" rows="2">第一行
第二行</textarea></div>
    <p><a id="download" download="报告.txt" href="#">下载报告</a>　
       <a id="popup" href="/web/ai-case" target="_blank">新窗口打开</a></p>
  </section>
)HTML";

// Defines window.orvantaTest on every fixture page. call() resolves to false when the bridge is
// absent, so storage() and bridged() still work outside the view, and authExpired then resolves to
// an array of false. authExpired(n) starts all n calls before awaiting any; 0 or no argument means
// one call. storage() gives null for keys never stored. The download blob is rebuilt on each
// input, so the saved file matches the field's current text. render adds this script only with the
// fixture, so #download is present.
const char kBridgeScript[] = R"HTML(<script>
(function () {
  function call(name, arg) {
    if (window.orvanta && window.orvanta.callHandler) return window.orvanta.callHandler(name, arg);
    return Promise.resolve(false);
  }
  window.orvantaTest = {
    storage: function () {
      return {
        token: localStorage.getItem("token"),
        user: localStorage.getItem("user"),
        source: localStorage.getItem("source")
      };
    },
    bridged: function () { return !!(window.orvanta && window.orvanta.callHandler); },
    authExpired: function (n) {
      var calls = [];
      for (var i = 0; i < (n || 1); i++) calls.push(call("orvantaAuthExpired"));
      return Promise.all(calls);
    },
    restored: function () { return call("embeddedWebPageRestored"); }
  };
  var link = document.getElementById("download");
  if (!link) return;
  function refreshBlob() {
    var blob = new Blob([document.getElementById("download-text").value], { type: "text/plain" });
    link.href = URL.createObjectURL(blob);
  }
  refreshBlob();
  document.getElementById("download-text").addEventListener("input", refreshBlob);
})();
</script>
)HTML";

// The texts that set one tool page apart from another. All are HTML fragments put into the
// template unescaped, so any markup in them is rendered.
struct ToolPage {
    // Used both as the document title and as the page heading.
    const char *title;
    const char *lead;
    const char *form;   // the fields, inside the form card
    const char *action; // the submit button
    const char *result; // the result card's heading
    const char *empty;  // the result card before a request
};

// Served at /web/ai-law, and also the page behind /web/slow.
const ToolPage kLegalConsultation = {"法律咨询",
                                     "描述您遇到的问题，获得分析意见、相关法条与下一步建议。",
                                     R"HTML(    <div class="field">
      <label for="question">问题描述</label>
      <textarea id="question" rows="5" placeholder="例如：公司以“不胜任工作”为由口头通知我下周离职，没有书面通知，也没有提补偿，我该怎么办？"></textarea>
    </div>
    <div class="row">
      <div class="field">
        <label for="area">所属领域</label>
        <select id="area">
          <option>劳动争议</option><option>合同纠纷</option><option>房屋租赁</option>
          <option>婚姻家事</option><option>公司股权</option><option>其他</option>
        </select>
      </div>
      <div class="field">
        <label for="region">所在地区</label>
        <select id="region"><option>北京市</option><option>上海市</option><option>广东省</option><option>浙江省</option></select>
      </div>
    </div>
)HTML",
                                     "开始咨询",
                                     "咨询结果",
                                     "提交问题后，这里会显示分析意见、相关法条与建议。"};

// Served at /web/ai-case; the fixture's #popup link opens this page without the fixture.
const ToolPage kSimilarCases = {"类案检索",
                                "输入案情要点，检索裁判要旨相近的公开案例。",
                                R"HTML(    <div class="field">
      <label for="keywords">案情关键词</label>
      <input id="keywords" type="text" placeholder="例如：房屋租赁 押金 逾期退还">
    </div>
    <div class="row">
      <div class="field">
        <label for="cause">案由</label>
        <select id="cause"><option>全部案由</option><option>房屋租赁合同纠纷</option><option>劳动争议</option>
          <option>买卖合同纠纷</option><option>民间借贷纠纷</option></select>
      </div>
      <div class="field">
        <label for="level">法院层级</label>
        <select id="level"><option>全部法院</option><option>最高人民法院</option><option>高级人民法院</option>
          <option>中级人民法院</option><option>基层人民法院</option></select>
      </div>
      <div class="field">
        <label for="year">裁判年份</label>
        <select id="year"><option>不限</option><option>2024</option><option>2023</option><option>2022</option></select>
      </div>
    </div>
)HTML",
                                "检索",
                                "检索结果",
                                "输入关键词开始检索，结果按相关度排列。"};

// Served at /web/legal-home.
const ToolPage kLegalSearch = {"法条检索",
                               "按法规名称或条文内容查找现行有效的法律、行政法规与司法解释。",
                               R"HTML(    <div class="field">
      <label for="law-query">检索内容</label>
      <input id="law-query" type="text" placeholder="例如：民法典 第七百零三条 租赁合同">
    </div>
    <div class="row">
      <div class="field">
        <label for="validity">时效性</label>
        <select id="validity"><option>现行有效</option><option>已修改</option><option>已废止</option><option>全部</option></select>
      </div>
      <div class="field">
        <label for="rank">效力级别</label>
        <select id="rank"><option>全部</option><option>法律</option><option>行政法规</option><option>司法解释</option>
          <option>地方性法规</option></select>
      </div>
    </div>
)HTML",
                               "检索",
                               "检索结果",
                               "输入法规名称或条文关键词开始检索。"};

// Served at /web/contract-review. Its file input is hidden, and the inline onchange copies the
// first chosen file's name into #contract-file-name, or 未选择文件 when the choice is cleared.
const ToolPage kContractReview = {"合同智审",
                                  "上传合同，按审查立场识别风险条款并给出修改建议。",
                                  R"HTML(    <div class="field">
      <label for="contract-file">合同文件</label>
      <div class="drop">支持 .docx、.doc、.pdf，单个文件不超过 20 MB
        <input id="contract-file" type="file" accept=".docx,.doc,.pdf" hidden
               onchange="document.getElementById('contract-file-name').textContent =
                         this.files.length ? this.files[0].name : '未选择文件'">
        <p class="pick-row"><label for="contract-file" class="pick">选择文件</label>
          <span id="contract-file-name">未选择文件</span></p></div>
    </div>
    <div class="row">
      <div class="field">
        <label for="contract-type">合同类型</label>
        <select id="contract-type"><option>房屋租赁合同</option><option>劳动合同</option><option>买卖合同</option>
          <option>服务合同</option><option>股权转让协议</option></select>
      </div>
      <div class="field">
        <label>审查立场</label>
        <div class="choices">
          <label><input type="radio" name="side" checked> 甲方</label>
          <label><input type="radio" name="side"> 乙方</label>
          <label><input type="radio" name="side"> 中立</label>
        </div>
      </div>
    </div>
)HTML",
                                  "开始审查",
                                  "审查结果",
                                  "上传合同后，这里会列出风险条款、风险等级与修改建议。"};

// Served at /web/intelligent-document.
const ToolPage kIntelligentDocument = {"智能文书",
                                       "选择文书类型并填写案情要点，生成可编辑的文书初稿。",
                                       R"HTML(    <div class="row">
      <div class="field">
        <label for="doc-type">文书类型</label>
        <select id="doc-type"><option>劳动仲裁申请书</option><option>民事起诉状</option><option>民事答辩状</option>
          <option>律师函</option><option>证据目录</option></select>
      </div>
      <div class="field">
        <label for="party">当事人</label>
        <input id="party" type="text" placeholder="例如：申请人 王某，被申请人 某科技有限公司">
      </div>
    </div>
    <div class="field">
      <label for="facts">案情要点</label>
      <textarea id="facts" rows="5" placeholder="例如：2021年3月入职，月工资12000元；2024年5月公司未提前通知即解除劳动合同，未支付经济补偿。"></textarea>
    </div>
)HTML",
                                       "生成文书",
                                       "文书初稿",
                                       "填写要点后生成初稿，可在此预览并下载。"};

// Returns the template with every marker filled. QByteArray::replace changes each occurrence,
// which matters for %TITLE%, since it appears twice.
QByteArray render(const ToolPage &tool, bool bridgeFixture, const QByteArray &tail = {})
{
    // Starts from a fresh copy of the template on each call, so one page's fills never carry into
    // the next.
    QByteArray html(kPageTemplate);
    html.replace("%TITLE%", tool.title);
    html.replace("%LEAD%", tool.lead);
    html.replace("%FORM%", tool.form);
    html.replace("%ACTION%", tool.action);
    html.replace("%RESULT%", tool.result);
    // %EMPTY% is the placeholder text that the template's script hides on submit and shows again
    // on reset.
    html.replace("%EMPTY%", tool.empty);
    // The fields come first, inside the first screen, where the tests click.
    html.replace("%FIXTURE%", bridgeFixture ? kBridgeFixture : "");
    // The 1600px block makes fixture pages scroll, while plain pages stay as a new user sees them.
    html.replace("%TALL%", bridgeFixture ? "  <section class=\"tall\"></section>" : "");
    // %TAIL% is filled last, so caller text is never scanned for markers. It lands after the
    // page's own script, so the bridge script finds #download already in place; for /slow, the
    // held script comes last of all.
    html.replace("%TAIL%", (bridgeFixture ? QByteArray(kBridgeScript) : QByteArray()) + tail);
    return html;
}

// Every page reply built here is 200 with an HTML type and a UTF-8 charset.
StandinReply html(const QByteArray &body) { return StandinReply::text(body, 200, "text/html; charset=utf-8"); }

// Handles one GET under /web/: a known tool page, the slow page, its held script, or a 404. The
// query is read only for the fixture switch.
StandinReply servePage(StandinService &, const StandinRequest &req)
{
    // Keys are the path with "/web" removed and are matched exactly, so "/web/ai-law/" or
    // "/web/AI-LAW" falls through to the 404 page.
    static const std::map<QString, const ToolPage *> tools = {
        {QStringLiteral("/ai-law"), &kLegalConsultation},
        {QStringLiteral("/ai-case"), &kSimilarCases},
        {QStringLiteral("/legal-home"), &kLegalSearch},
        {QStringLiteral("/contract-review"), &kContractReview},
        {QStringLiteral("/intelligent-document"), &kIntelligentDocument},
    };
    // Drops the four characters of "/web" and keeps the slash, so "/web/legal-home" gives
    // "/legal-home". The fixture switch is read from req.query instead.
    const QString path = req.path.mid(QStringLiteral("/web").size());
    // Only the exact value "bridge" turns the fixture on; any other value, or none, gives the
    // plain page.
    const bool bridgeFixture =
        QUrlQuery(req.query).queryItemValue(QStringLiteral("fixture")) == QLatin1String("bridge");
    // A known tool page is served whether or not the fixture is on.
    if (const auto it = tools.find(path); it != tools.end())
        return html(render(*it->second, bridgeFixture));
    // The slow page is the consultation page, always with the fixture, plus a script tag for
    // /web/held.js. That reply is held back, so loading does not finish until it is sent.
    if (path == QLatin1String("/slow"))
        return html(render(kLegalConsultation, true, R"(<script src="/web/held.js"></script>)"));
    if (path == QLatin1String("/held.js")) {
        // The script body is empty; the delay, not the content, is what holds the page's load
        // back.
        StandinReply reply = StandinReply::text("", 200, "text/javascript");
        // Sixty minutes in milliseconds, the same length the storage stall uses.
        reply.delayMs = 60 * 60 * 1000;
        return reply;
    }
    // Unknown paths get a small HTML 404. This includes /web/ itself, which leaves "/", not a key
    // in the map.
    return StandinReply::text("<!doctype html><title>404</title><p>页面不存在</p>", 404, "text/html; charset=utf-8");
}

// Every GET under /web/ comes to servePage, so /web/held.js is served by the same handler as the
// pages.
const bool registered =
    registerStandinRoutes([](StandinService &s) { s.onPrefix("GET", QStringLiteral("/web/"), servePage); });

} // namespace
