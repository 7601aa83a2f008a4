# Deployment settings compiled into App. The development defaults point at the
# stand-in service that `./dev run` starts on a fixed loopback port.
set(ORVANTA_DEV_PORT "18480" CACHE STRING "Port of the local stand-in service")
set(ORVANTA_API_BASE "http://localhost:${ORVANTA_DEV_PORT}/" CACHE STRING "Service API base address (ends with /)")
set(ORVANTA_WEB_HOST "http://localhost:${ORVANTA_DEV_PORT}/web" CACHE STRING "Host of the embedded web pages")
set(ORVANTA_OBJECT_STORAGE_BASE "http://localhost:${ORVANTA_DEV_PORT}/storage/" CACHE STRING "Object storage base address")
set(ORVANTA_AES_KEY "5a3c9e7f1b2d4086" CACHE STRING "Request body AES key text (16 characters)")
set(ORVANTA_SMS_SIGN_KEY "dev-sms-sign-key-0123456789" CACHE STRING "SMS request signing key (27 characters)")
set(ORVANTA_PYTHON_ARCHIVE_SHA256_X64 "" CACHE STRING "SHA-256 of the managed Python archive (x64-linux)")
set(ORVANTA_NODE_ARCHIVE_SHA256_X64 "" CACHE STRING "SHA-256 of the managed Node archive (x64-linux)")
set(ORVANTA_PYTHON_ARCHIVE_SHA256_ARM64 "" CACHE STRING "SHA-256 of the managed Python archive (arm64-linux)")
set(ORVANTA_NODE_ARCHIVE_SHA256_ARM64 "" CACHE STRING "SHA-256 of the managed Node archive (arm64-linux)")
