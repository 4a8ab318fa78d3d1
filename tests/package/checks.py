"""The package checks' report: one PASS or FAIL line a check, and the count of
the checks that failed."""


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, name, ok, detail=""):
        if not ok:
            self.failures += 1
        print(f"{'PASS' if ok else 'FAIL'} {name}{' ' + detail if detail and not ok else ''}", flush=True)
        return ok
