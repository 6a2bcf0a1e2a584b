# Sourced by scripts/run and scripts/test: installs the Debian packages the build
# and the tests need, but only when something is missing.
velkaro_packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libvips-dev libvips-tools libheif-dev
  libfreetype-dev zlib1g-dev libjpeg-dev libharfbuzz-dev libdeflate-dev libisal-dev
  nlohmann-json3-dev libcli11-dev libpugixml-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation2
  xvfb xauth
  poppler-utils librsvg2-bin
  desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin libxml2-utils help2man dpkg-dev
  clang libclang-rt-14-dev
)

velkaro_install_deps() {
  local missing=()
  local p
  for p in "${velkaro_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

velkaro_configure_and_build() {
  local preset="$1"; shift
  # Paths relative to the checkout, so that every clone shares the compiler cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  cmake --preset "$preset"
  cmake --build --preset "$preset" "$@"
}
