class Rirederud < Formula
  desc "Command-line client of the RiredEruD functions platform"
  homepage "https://console.rirederud.dev"
  url "https://git.rirederud.dev/rirederud/archive/v1.0.0.tar.gz"
  # The release tarball's checksum is written here when a version is tagged.
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"

  depends_on "cmake" => :build
  depends_on "ninja" => :build
  depends_on "pkg-config" => :build
  depends_on "cmark-gfm"
  depends_on "curl"
  depends_on "libdeflate"
  depends_on "libgit2"
  depends_on "simdjson"
  depends_on "utf8proc"
  depends_on "libyaml"
  uses_from_macos "zlib"

  def install
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja",
           "-DRIREDERUD_BUILD_TESTS=OFF", "-DRIREDERUD_BUILD_DEVSERVICE=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
    # Moved to where Homebrew's shells look for completions.
    bash_completion.install share/"bash-completion/completions/rirederud"
    zsh_completion.install share/"zsh/vendor-completions/_rirederud"
  end

  test do
    assert_match "Please specify one command of", shell_output("#{bin}/rirederud 2>&1", 1)
    assert_match "eA==", shell_output("#{bin}/rirederud base64 -e x")
    # Without a key file a command stops right after loading its module.
    ENV["HOME"] = testpath
    refute_match "cannot load", shell_output("#{bin}/rirederud exists -n probe 2>&1", 1)
    refute_match "cannot load", shell_output("#{bin}/rirederud create -n probe -l go -d #{testpath} 2>&1", 1)
    assert_predicate man1/"rirederud.1.gz", :exist?
    assert_predicate bash_completion/"rirederud", :exist?
    assert_predicate zsh_completion/"_rirederud", :exist?
    assert_predicate fish_completion/"rirederud.fish", :exist?
  end
end
