// The text a user reads about a failure: the service's own words and the
// program's own advice reach the user; a library's or the system's English
// never does.
#include "core/network/request_errors.h"
#include "core/util/user_failure.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <system_error>

// Lets a std::function<void()> be a QTest data column, so each row carries the code that raises
// its failure.
Q_DECLARE_METATYPE(std::function<void()>)

class TestUserFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a throwing function with the text userFailureText must give: a service
    // message or a UserFacingError text is shown as written, transport and system errors map to
    // fixed user_failure texts, and anything else, including blank text or a thrown non-exception,
    // falls back to kRetryLater.
    void texts_data()
    {
        using Kind = HttpClientException::Kind;
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the service's message")
            << std::function<void()>([] { throw RequestException(QStringLiteral("反馈内容不能为空")); })
            << "反馈内容不能为空";
        QTest::newRow("the program's own words")
            << std::function<void()>([] { throw UserFacingError(QStringLiteral("应用商店安装目前仅支持 Windows")); })
            << "应用商店安装目前仅支持 Windows";
        // The second argument carries the library's English cause; only the first, user-facing
        // text is shown.
        QTest::newRow("a cause in the user's words") << std::function<void()>([] {
            throw UserFacingError(QStringLiteral("案件数据正被占用，请稍后重试"), "database is locked");
        }) << "案件数据正被占用，请稍后重试";
        QTest::newRow("no connection") << std::function<void()>([] {
            throw HttpClientException(Kind::ConnectionError, QStringLiteral("Connection refused"));
        }) << user_failure::kNetworkDown;
        QTest::newRow("a time-out") << std::function<void()>([] {
            throw HttpClientException(Kind::Timeout, QStringLiteral("连接超时"));
        }) << user_failure::kNetworkTimeout;
        QTest::newRow("a status of the service's") << std::function<void()>([] {
            throw HttpClientException(Kind::BadResponse, QStringLiteral("服务返回错误状态 502"), 502);
        }) << user_failure::kServiceUnavailable;
        // A BadResponse with status 403 shows the service's own message, whereas status 502 above
        // maps to kServiceUnavailable.
        QTest::newRow("the refused login") << std::function<void()>([] {
            throw HttpClientException(Kind::BadResponse, QStringLiteral("登录失效"), 403);
        }) << "登录失效";
        // file_size on a path that does not exist throws a filesystem_error carrying the system's
        // error code, which maps to kFileMissing.
        QTest::newRow("a missing file, from the system")
            << std::function<void()>([] { (void)std::filesystem::file_size("/nonexistent/合同.docx"); })
            << user_failure::kFileMissing;
        QTest::newRow("a full disk") << std::function<void()>([] {
            throw std::system_error(ENOSPC, std::generic_category(), "write");
        }) << user_failure::kDiskFull;
        QTest::newRow("no permission") << std::function<void()>([] {
            throw std::filesystem::filesystem_error("remove", std::make_error_code(std::errc::permission_denied));
        }) << user_failure::kNoPermission;
        // Removing a directory that still holds b fails with a system error outside the mapped
        // kinds, so the generic kRetryLater is expected.
        QTest::newRow("another system error") << std::function<void()>([] {
            QTemporaryDir dir;
            std::filesystem::create_directory(std::filesystem::path(dir.path().toStdString()) / "a");
            std::filesystem::create_directory(std::filesystem::path(dir.path().toStdString()) / "a" / "b");
            std::filesystem::remove(std::filesystem::path(dir.path().toStdString()) / "a");
        }) << user_failure::kRetryLater;
        QTest::newRow("a library's English")
            << std::function<void()>([] { throw std::runtime_error("unable to open database file"); })
            << user_failure::kRetryLater;
        QTest::newRow("a blank service message")
            << std::function<void()>([] { throw RequestException(QStringLiteral(" ")); }) << user_failure::kRetryLater;
        QTest::newRow("not an exception") << std::function<void()>([] { throw 42; }) << user_failure::kRetryLater;
    }
    void texts()
    {
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, shown);
        // Catching everything into an exception_ptr lets even the thrown int reach
        // userFailureText.
        std::exception_ptr failure;
        try {
            raise();
        } catch (...) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(userFailureText(failure), shown);
    }
};

ORVANTA_TEST_MAIN(TestUserFailure)
#include "test_user_failure.moc"
