#!/usr/bin/python3
"""The cases a test run skipped, from the XML reports GoogleTest writes for each CTest test
(build/test-results/<test>.xml, see drovo_add_gtest), and their second run as another account.

  skipped-cases.py list BUILD
      prints each case the last run skipped, with the reason it gave ("Suite.Case: reason").
  skipped-cases.py rerun BUILD
      runs those cases again, from the same build, each through the command and the environment
      CTest gives its test (its filter replaced by the skipped cases, without its shard), writing
      the reports to build/test-results-rerun; then prints the cases skipped in both runs with
      both reasons. Exits 1 when a case failed or no report can be read, else 0.
CI runs the ordinary account's tests (scripts/test.sh), then `rerun` as root: the cases that an
ordinary account cannot run (a file or a process of another account) run there.
"""
import json
import os
import pwd
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

FIRST_RESULTS = "test-results"
RERUN_RESULTS = "test-results-rerun"
# The variables of a shard: a rerun names its cases, and runs them all.
SHARD_VARIABLES = ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX")


def ctest_tests(build):
    """Each CTest test of the build: (name, command, {variable: value}, working directory)."""
    shown = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                           capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(shown).get("tests", []):
        environment = {}
        directory = build
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                for pair in prop["value"]:
                    name, _, value = pair.partition("=")
                    environment[name] = value
            elif prop["name"] == "WORKING_DIRECTORY":
                directory = prop["value"]
        tests.append((test["name"], test.get("command", []), environment, directory))
    return tests


def report_path(environment, results):
    """Where the test writes its report, in the folder `results` of its build."""
    output = environment.get("GTEST_OUTPUT", "")
    if not output.startswith("xml:"):
        return None
    path = output[len("xml:"):]
    return os.path.join(os.path.dirname(os.path.dirname(path)), results, os.path.basename(path))


def skipped_cases(report):
    """[(full case name, reason)] of the cases the report shows skipped."""
    skipped = []
    for case in ElementTree.parse(report).iter("testcase"):
        mark = case.find("skipped")
        if mark is None and case.get("result") != "skipped":
            continue
        reason = ((mark.get("message") or mark.text) if mark is not None else None) or ""
        # GoogleTest puts the file and line on a line before the message.
        lines = reason.splitlines()
        if lines and re.fullmatch(r"\S+:\d+", lines[0].strip()):
            lines = lines[1:]
        reason = " ".join(" ".join(lines).split()) or "no reason given"
        skipped.append((case.get("classname") + "." + case.get("name"), reason))
    return skipped


def failed_cases(report):
    return [case.get("classname") + "." + case.get("name") for case in ElementTree.parse(report).iter("testcase")
            if case.find("failure") is not None]


def list_skipped(build):
    for name, _, environment, _ in ctest_tests(build):
        report = report_path(environment, FIRST_RESULTS)
        if report and os.path.exists(report):
            for case, reason in skipped_cases(report):
                print(f"{case}: {reason}")


def rerun(build):
    status = 0
    both = []
    reran = 0
    for name, command, environment, directory in ctest_tests(build):
        first = report_path(environment, FIRST_RESULTS)
        if first is None:
            continue
        if not os.path.exists(first):
            print(f"skipped-cases: {name} left no report ({first})")
            status = 1
            continue
        skipped = dict(skipped_cases(first))
        if not skipped:
            continue
        second = report_path(environment, RERUN_RESULTS)
        os.makedirs(os.path.dirname(second), exist_ok=True)
        if os.path.exists(second):
            os.remove(second)
        child_environment = dict(os.environ)
        child_environment.update(environment)
        for variable in SHARD_VARIABLES:
            child_environment.pop(variable, None)
        child_environment["GTEST_OUTPUT"] = "xml:" + second
        arguments = [argument for argument in command if not argument.startswith("--gtest_filter=")]
        arguments.append("--gtest_filter=" + ":".join(sorted(skipped)))
        account = pwd.getpwuid(os.getuid()).pw_name
        print(f"skipped-cases: {name}, as {account}: {', '.join(sorted(skipped))}", flush=True)
        reran += len(skipped)
        ended = subprocess.run(arguments, cwd=directory, env=child_environment)
        if not os.path.exists(second):
            print(f"skipped-cases: {name} left no report ({second}); exit {ended.returncode}")
            status = 1
            continue
        failed = failed_cases(second)
        if ended.returncode != 0 or failed:
            print(f"skipped-cases: {name} failed (exit {ended.returncode}): {', '.join(failed)}")
            status = 1
        for case, reason in skipped_cases(second):
            both.append((case, skipped.get(case, ""), reason))
    print(f"skipped-cases: {reran} skipped cases run again, {'all passed' if status == 0 else 'NOT all passed'}")
    if both:
        print(f"skipped-cases: skipped in both runs ({len(both)}):")
        for case, first_reason, second_reason in both:
            print(f"  {case}\n    first run: {first_reason}\n    second run: {second_reason}")
    else:
        print("skipped-cases: no case was skipped in both runs")
    return status


def main(arguments):
    if len(arguments) != 3 or arguments[1] not in ("list", "rerun"):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(arguments[2])
    if arguments[1] == "list":
        list_skipped(build)
        return 0
    return rerun(build)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
