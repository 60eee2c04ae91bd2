# Build-time identity of the app: one place for the names, version and icons
# that end up in the generated header, the bundle metadata and the Connect page.

set(TARNWICK_PRODUCT_NAME "tarnwick")
set(TARNWICK_VERSION "0.1.0")
# Reverse-DNS id: GTK application id / WM class, macOS bundle id, desktop file icon name.
set(TARNWICK_IDENTIFIER "app.tarnwick.desktop")
set(TARNWICK_PACKAGE_NAME "brindle-desktop")
set(TARNWICK_PACKAGE_DESCRIPTION "tarnwick desktop app")
set(TARNWICK_AUTHORS "")

# Preset buttons on the Connect page besides "This computer". Cache variables so
# a build can point them at the real hosted and development servers with
# -DTARNWICK_HOSTED_URL=... and so on. They are pasted into HTML as they are:
# keep them free of <, >, & and quotes.
set(TARNWICK_HOSTED_LABEL "tarnwick.example.com" CACHE STRING "Connect page: label of the hosted-service preset")
set(TARNWICK_HOSTED_URL "https://tarnwick.example.com" CACHE STRING "Connect page: address of the hosted-service preset")
set(TARNWICK_DEV_LABEL "dev.tarnwick.example.com (dev)" CACHE STRING "Connect page: label of the development-server preset")
set(TARNWICK_DEV_URL "https://dev.tarnwick.example.com" CACHE STRING "Connect page: address of the development-server preset")

# Bundle icons, relative to the source root, in the order the bundlers list them.
# All are generated from icons/icon.svg by scripts/make-icons.
set(TARNWICK_BUNDLE_ICONS
  "icons/32x32.png"
  "icons/128x128.png"
  "icons/128x128@2x.png"
  "icons/icon.icns"
  "icons/icon.ico"
)
