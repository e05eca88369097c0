// KvServiceSettings: where the notebook service and its pages are.
//
// Each address is a build setting (cmake/KvSettings.cmake) that an
// environment variable overrides at run time, read anew on every call so a
// test can point one process at several services:
//   KIVERO_SERVICE_URL, KIVERO_LOGIN_PAGES_URL, KIVERO_QR_LOGIN_URL,
//   KIVERO_WECHAT_APP_ID, KIVERO_MARKDOWN_SYNTAX_URL, KIVERO_HOME_URL.
//
// The service is only ever spoken to over https, or over plain http to a
// loopback host (127.0.0.0/8, ::1, localhost): CheckServiceUrl refuses
// anything else, and the HTTP layer verifies every certificate.
#pragma once

#include <QString>

namespace KvServiceSettings {

// The service base address without a trailing slash ("https://host/b").
QString ServiceUrl();
// The full address of a resource under the base ("noauth/login").
QString ResourceUrl(const QString& resource);
QString LoginPagesUrl();
QString QrLoginUrl();
QString WechatAppId();
QString MarkdownSyntaxUrl();
QString HomeUrl();

// Empty when url may carry service calls (https, or http to a loopback
// host); otherwise a short English reason that names the address.
QString CheckServiceUrl(const QString& url);
// Whether host is a loopback name or address.
bool IsLoopbackHost(const QString& host);

}  // namespace KvServiceSettings
