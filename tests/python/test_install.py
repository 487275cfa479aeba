"""cmake --install puts the module into site-packages below the prefix, from
where the interpreter imports it without the build."""

import glob
import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("LEXIDRIFT_BUILD")


@pytest.mark.skipif(not BUILD, reason="needs the build folder (LEXIDRIFT_BUILD)")
def test_installed_module_imports_from_its_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix), "--component", "python"], check=True,
                   capture_output=True)
    found = glob.glob(str(prefix / "lib" / "python3*" / "*-packages" / "lexidrift*.so"))
    assert len(found) == 1, os.listdir(prefix)
    site = os.path.dirname(found[0])
    assert os.path.isfile(os.path.join(site, "lexidrift.pyi"))
    work = tmp_path / "work"
    work.mkdir()
    script = ("import lexidrift; r = lexidrift.run(b'hay hay needle hay', b'needle', population=100); "
              "print(lexidrift.__file__); print(r.match, r.selection_start)")
    # Nothing of the build's environment but, in a sanitized build, the
    # sanitizers' runtimes.
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": site}
    env.update({k: v for k, v in os.environ.items() if k in ("LD_PRELOAD", "ASAN_OPTIONS")})
    done = subprocess.run([sys.executable, "-c", script], cwd=work, capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [found[0], "b'needle' 8"]


@pytest.mark.skipif(not BUILD, reason="needs the build folder (LEXIDRIFT_BUILD)")
def test_installed_into_the_user_base_imports_from_the_user_site(tmp_path):
    # cmake --install BUILD --prefix ~/.local: the user's site-packages, which
    # the interpreter reads by itself.
    userbase = tmp_path / "userbase"
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "PYTHONUSERBASE": str(userbase)}
    env.update({k: v for k, v in os.environ.items() if k in ("LD_PRELOAD", "ASAN_OPTIONS")})
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(userbase), "--component", "python"], check=True,
                   capture_output=True, env=env)
    done = subprocess.run([sys.executable, "-c", "import lexidrift, site; print(lexidrift.__file__); "
                           "print(site.getusersitepackages())"], cwd=tmp_path, capture_output=True, text=True,
                          env=env)
    assert done.returncode == 0, done.stderr
    module, user_site = done.stdout.splitlines()
    assert os.path.dirname(module) == user_site and user_site.startswith(str(userbase))
    assert os.path.isfile(os.path.join(user_site, "lexidrift.pyi"))
