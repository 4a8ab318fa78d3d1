"""A small client of the W3C WebDriver protocol, as WebKitWebDriver speaks it.

Only what the journeys use: a session on a WebKitGTK program, scripts run in
the page, element clicks, key presses (on an element or on whatever has the
focus) and screenshots.
"""
import base64
import json
import time
import urllib.error
import urllib.request


# The WebDriver code points of the keys the journeys press.
KEYS = {"tab": "\ue004", "enter": "\ue007", "shift": "\ue008", "escape": "\ue00c", "space": "\ue00d",
        "left": "\ue012", "up": "\ue013", "right": "\ue014", "down": "\ue015"}


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

# The longest a journey waits for anything: a state of the page, a process, a
# driver's answer. Journeys wait for what they need to see, never for time; the
# bound only names a wait that never ends, far beyond what a busy machine needs.
STATE_WAIT_S = 90.0


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, driver_url, binary, args, timeout=STATE_WAIT_S):
        self.base = driver_url.rstrip("/")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = self._call("POST", "/session", caps, timeout=timeout)
        self.id = value["sessionId"]

    def _call(self, method, path, body=None, timeout=STATE_WAIT_S):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                answer = json.loads(reply.read() or b"{}")
        except urllib.error.HTTPError as error:
            text = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: HTTP {error.code}: {text[:500]}") from None
        return answer.get("value")

    def _session(self, method, path, body=None, timeout=STATE_WAIT_S):
        return self._call(method, f"/session/{self.id}{path}", body, timeout)

    def run(self, script, *args):
        """Runs `script` (a function body) in the page and returns its value."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=STATE_WAIT_S):
        """Runs `script`, whose last argument is the callback that ends it."""
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def wait_for(self, script, *args, what, seconds=STATE_WAIT_S):
        """Polls `script` until it returns a true value (false, null or "" while not ready)."""
        deadline = time.monotonic() + seconds
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.run(script, *args)
                if last:
                    return last
            except WebDriverError as error:  # the page may be between documents
                last = str(error)
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what} (last answer: {last!r})")

    def find(self, css):
        value = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, css):
        element = self.find(css)
        try:
            self._session("POST", f"/element/{element}/click", {})
        except WebDriverError as error:
            # WebKitWebDriver finds some elements (a <summary>) not interactable that a
            # mouse reaches all the same: press the mouse on the element's centre.
            if "element not interactable" not in str(error):
                raise
            self.mouse_click(element)

    def mouse_click(self, element):
        origin = {ELEMENT_KEY: element}
        self.run("arguments[0].scrollIntoView({block: 'center', behavior: 'instant'});", origin)
        steps = [{"type": "pointerMove", "origin": origin, "x": 0, "y": 0},
                 {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self._session("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
        self._session("DELETE", "/actions")

    def click_text(self, css, text):
        """Clicks the first element matching `css` whose text holds `text`."""
        found = self.run("return [...document.querySelectorAll(arguments[0])]"
                         ".find((e) => e.innerText.includes(arguments[1])) || null;", css, text)
        assert found, f"no {css} showing {text!r}"
        self._session("POST", f"/element/{next(iter(found.values()))}/click", {})

    def keys(self, css, text):
        element = self.find(css)
        self._session("POST", f"/element/{element}/value", {"text": text})

    def press(self, *keys):
        """Presses and releases each key in turn on whatever has the focus, as a keyboard
        does (KEYS above, or a character); nothing is clicked or focused first."""
        steps = []
        for key in keys:
            steps += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self._session("DELETE", "/actions")

    def press_with_shift(self, key):
        shift = KEYS["shift"]
        steps = [{"type": "keyDown", "value": shift}, {"type": "keyDown", "value": key},
                 {"type": "keyUp", "value": key}, {"type": "keyUp", "value": shift}]
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self._session("DELETE", "/actions")

    def painted(self):
        """Waits until the last change is on screen (two animation frames)."""
        self.run_async("const done = arguments[arguments.length - 1];"
                       "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

    def screenshot(self, path):
        self.painted()
        png = base64.b64decode(self._session("GET", "/screenshot"))
        with open(path, "wb") as out:
            out.write(png)

    def close(self):
        try:
            self._session("DELETE", "", timeout=10)
        except (WebDriverError, OSError):
            pass  # the program may already have ended
