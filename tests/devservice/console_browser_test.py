#!/usr/bin/python3
"""The console in a real browser: Debian's headless chromium, driven through
chromium-driver. Deploys a Python function with the program as a user would,
signs in, opens the link the deployment printed, tries a call, watches a log
line arrive live and checks that markup from a function or a build is shown
as text. Screenshots go to the folder given as the second argument.

Arguments: the build folder (with rirederud and rirederud-devservice) and the
screenshot folder. Exits 77 (skipped) when the browser or its driver is missing.
"""

import os
import pathlib
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIPPED = 77


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


chromium = shutil.which("chromium")
chromedriver = shutil.which("chromedriver")
if not chromium or not chromedriver:
    skip("chromium and chromium-driver are not installed (scripts/install-deps installs them)")
try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip("python3-selenium is not installed (scripts/install-deps installs it)")

build_dir = pathlib.Path(sys.argv[1])
shots = pathlib.Path(sys.argv[2])
shots.mkdir(parents=True, exist_ok=True)
program = build_dir / "rirederud"
service_program = build_dir / "rirederud-devservice"

MARKUP_LINE = "<script>alert(1)</script>"
MAIN_PY = f'''def hello(request):
    print({MARKUP_LINE!r}, flush=True)
    return {{"message": "Hello, " + (request.args.get("name") or "world") + "!"}}
'''
SPEC = '''{
  "name": "Console check", "$quelmspecversion": "v1.0.0", "shortname": "console-check",
  "runtime": "python312", "entrypoint": "hello", "description": "Checked in a browser",
  "requirements": {"requestType": "GET", "inputType": "NONE", "outputType": "JSON"}
}
'''


def wait_for(driver, condition, what, seconds=20):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.2).until(lambda _: condition())
    except Exception:
        driver.save_screenshot(str(shots / "failure.png"))
        raise AssertionError(f"timed out waiting for {what}")


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def no_alert(driver):
    try:
        driver.switch_to.alert
    except NoAlertPresentException:
        return True
    return False


def main():
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="rirederud-console-browser."))
    api_key = "browser-" + secrets.token_hex(12)
    service = None
    driver = None
    try:
        env = dict(os.environ, RIREDERUD_DEVSERVICE_SEED_KEY=api_key)
        service = subprocess.Popen([str(service_program), "--port", "0"], stdout=subprocess.PIPE,
                                   stderr=open(scratch / "service.log", "w"), env=env, text=True)
        port = int(service.stdout.readline())
        base = f"http://127.0.0.1:{port}"

        home = scratch / "home"
        home.mkdir()
        (home / ".rirederud").write_text(f"apikey: {api_key}\n")
        (home / ".rirederud").chmod(0o600)
        project = scratch / "projects" / "console-check"
        project.mkdir(parents=True)
        (project / "quelmspec.json").write_text(SPEC)
        (project / "main.py").write_text(MAIN_PY)
        program_env = dict(os.environ, HOME=str(home), RIREDERUD_API_URL=base,
                           RIREDERUD_CONSOLE_URL=base + "/console")

        def deploy():
            for old in (scratch / "projects").glob("*.zip"):
                old.unlink()
            return subprocess.run([str(program), "zip", "-s", "console-check", "-d", "-w"],
                                  cwd=scratch / "projects", env=program_env, capture_output=True,
                                  text=True, timeout=300).stdout

        deployed = deploy()
        links = re.findall(r"Function URL: (\S+)", deployed)
        endpoint = re.findall(r"API Endpoint: (\S+)", deployed)[0]
        expect(links and links[0] == base + "/console/function/console-check", deployed)

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         f"--user-data-dir={scratch / 'browser-profile'}", "--window-size=1280,2400"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service(chromedriver), options=options)
        driver.set_page_load_timeout(60)

        # The link leads to the sign-in page first, and the key is typed there.
        driver.get(links[0])
        expect(driver.current_url == base + "/console/login", driver.current_url)
        driver.find_element(By.NAME, "apikey").send_keys(api_key)
        driver.find_element(By.CSS_SELECTOR, "form.login button").click()
        wait_for(driver, lambda: driver.current_url.endswith("/console/functions"), "the functions list")
        expect("console-check" in driver.find_element(By.TAG_NAME, "main").text, "function missing from list")
        driver.save_screenshot(str(shots / "functions.png"))

        driver.get(links[0])
        heading = driver.find_element(By.TAG_NAME, "h1").text
        expect("console-check" in heading and "ready" in heading, heading)
        expect(endpoint in driver.find_element(By.ID, "endpoints").text, "endpoint missing")

        # Try it: the answer, and the call counted in the chart.
        driver.find_element(By.NAME, "query").send_keys("name=Ada")
        driver.find_element(By.CSS_SELECTOR, "form.try button").click()
        wait_for(driver, lambda: driver.find_elements(By.ID, "try-status"), "the try-it answer")
        expect(driver.find_element(By.ID, "try-status").text == "200", "try-it status")
        expect("Hello, Ada!" in driver.find_element(By.ID, "try-body").text, "try-it body")
        summary = driver.find_element(By.ID, "metering-summary").text
        expect(summary.startswith("1 call in the last hour"), summary)
        expect(driver.find_elements(By.CSS_SELECTOR, "#metering svg rect"), "no bar in the calls chart")

        # A call from outside shows up live; the markup it logs stays text.
        before = len(driver.find_elements(By.CSS_SELECTOR, "#log-lines li"))
        urllib.request.urlopen(endpoint + "?name=Live", timeout=30).read()
        wait_for(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, "#log-lines li")) >= before + 2,
                 "the live log lines")
        texts = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#log-lines .text")]
        expect(MARKUP_LINE in texts, texts)
        expect(not driver.find_elements(By.CSS_SELECTOR, "#log-lines script"), "a script element in the logs")
        expect(no_alert(driver), "a script of the function ran")
        driver.save_screenshot(str(shots / "function.png"))

        # A broken version: the build's own words, markup included, as text.
        (project / "main.py").write_text(MAIN_PY + 'broken = "<b>not closed</b>" (\n')
        deploy()
        driver.get(links[0])
        outputs = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#builds pre.output")]
        expect(any("SyntaxError" in text and "<b>not closed</b>" in text for text in outputs), outputs)
        expect(not driver.find_elements(By.CSS_SELECTOR, "#builds b"), "build output became markup")
        expect(no_alert(driver), "a script ran")
        driver.find_element(By.ID, "builds").screenshot(str(shots / "failed-build.png"))

        # The function id link from the library opens the same page.
        function_id = endpoint.rsplit("/", 1)[1]
        driver.get(base + "/console/function/" + function_id)
        expect("console-check" in driver.find_element(By.TAG_NAME, "h1").text, "page by id")
        print(f"console browser check passed; screenshots in {shots}")
    finally:
        if driver:
            driver.quit()
        if service:
            service.terminate()
            service.wait(timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
