"""In-memory state of the platform emulator.

The core entities (users, sessions, workspaces, projects with environments and services) live
here because every command family reaches them; each family keeps its own records in
`State.family(name)`, a dict created on first use.
"""

import secrets
import threading
from datetime import datetime, timezone


def new_id(prefix):
    return f"{prefix}_{secrets.token_hex(6)}"


def now_rfc3339():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


class State:
    def __init__(self):
        self.lock = threading.RLock()
        self.users = {}  # id -> user dict (with "password" kept apart from the API form)
        self.passwords = {}  # user id -> password
        self.tokens = {}  # bearer token -> user id
        self.workspaces = {}  # id -> workspace dict (without "role")
        self.members = {}  # workspace id -> {user id: role}
        self.projects = {}  # id -> project dict in API form
        self.bootstrap_token = "bootstrap-secret"
        self.service_sources = {}  # service id -> {"repo","branch","image"} given at creation
        self.instances = {}  # (service id, environment id) -> settings dict
        self.project_tokens = {}  # token id -> project token record
        self._families = {}

    def family(self, name):
        """A dict owned by one command family, created on first use."""
        return self._families.setdefault(name, {})

    # ---- users and sessions ----

    def create_user(self, email, password="secret-pass", name="", verified=True, admin=None):
        with self.lock:
            if admin is None:
                admin = not self.users
            user = {
                "id": new_id("usr"),
                "email": email,
                "name": name,
                "is_admin": admin,
                "email_verified_at": now_rfc3339() if verified else None,
            }
            self.users[user["id"]] = user
            self.passwords[user["id"]] = password
            ws = self.create_workspace(f"{name or email.split('@')[0]}'s workspace", user["id"])
            user["_workspace"] = ws["id"]
            return user

    def issue_token(self, user_id):
        token = "tok_" + secrets.token_hex(16)
        self.tokens[token] = user_id
        return token

    def user_by_email(self, email):
        for u in self.users.values():
            if u["email"].lower() == email.lower():
                return u
        return None

    def sign_up(self, email, password="secret-pass", name="", verified=True):
        """A user with a session token, as a test's starting point."""
        user = self.create_user(email, password, name, verified)
        return user, self.issue_token(user["id"])

    @staticmethod
    def public_user(user):
        return {k: v for k, v in user.items() if not k.startswith("_")}

    # ---- workspaces ----

    def create_workspace(self, name, owner_id, slug=None):
        with self.lock:
            ws = {"id": new_id("ws"), "name": name, "slug": slug or self._slug(name)}
            self.workspaces[ws["id"]] = ws
            self.members[ws["id"]] = {owner_id: "owner"}
            return ws

    def _slug(self, name):
        base = "".join(c if c.isalnum() else "-" for c in name.lower()).strip("-") or "ws"
        slug, n = base, 1
        taken = {w["slug"] for w in self.workspaces.values()}
        while slug in taken:
            n += 1
            slug = f"{base}-{n}"
        return slug

    def workspaces_of(self, user_id):
        out = []
        for ws_id, members in self.members.items():
            if user_id in members:
                out.append(dict(self.workspaces[ws_id], role=members[user_id]))
        return out

    # ---- projects, environments, services ----

    def create_project(self, workspace_id, name, description=""):
        with self.lock:
            env = {"id": new_id("env"), "name": "production", "kind": "production"}
            project = {
                "id": new_id("prj"),
                "workspace_id": workspace_id,
                "name": name,
                "description": description,
                "base_environment_id": env["id"],
                "environments": [env],
                "services": [],
            }
            self.projects[project["id"]] = project
            return project

    def create_environment(self, project, name, kind="custom"):
        env = {"id": new_id("env"), "name": name, "kind": kind}
        project["environments"].append(env)
        return env

    def create_service(self, project, name, slug=None):
        svc = {"id": new_id("svc"), "name": name, "slug": slug or self._service_slug(name)}
        project["services"].append(svc)
        return svc

    @staticmethod
    def _service_slug(name):
        return "".join(c if c.isalnum() else "-" for c in name.lower()).strip("-") or "svc"

    def find_service(self, service_id):
        for p in self.projects.values():
            for s in p["services"]:
                if s["id"] == service_id:
                    return p, s
        return None, None

    def find_environment(self, env_id):
        for p in self.projects.values():
            for e in p["environments"]:
                if e["id"] == env_id:
                    return p, e
        return None, None

    def can_access_project(self, user_id, project):
        return user_id in self.members.get(project["workspace_id"], {})

    # ---- service instances and project tokens ----

    def instance_settings(self, service_id, env_id):
        """The mutable settings of a service in one environment (what "GET" on the instance path
        shows); a route that changes settings (a "PATCH" of scaling or sleeping) updates this dict."""
        with self.lock:
            key = (service_id, env_id)
            if key not in self.instances:
                self.instances[key] = {
                    "service_id": service_id,
                    "environment_id": env_id,
                    "source": self.service_sources.get(service_id),
                    "num_replicas": 1,
                    "autoscale": None,
                    "sleep_when_idle": False,
                }
            return self.instances[key]

    def tokens_of_project(self, project_id):
        """The project's tokens in creation order: dicts with "id", "name", "display_prefix",
        "environment_id", "created_at" (the full value is kept only as "_secret")."""
        return [t for t in self.project_tokens.values() if t["_project"] == project_id]

    def project_token_by_secret(self, secret):
        """The project token whose full value is `secret`, or None (also once it is revoked)."""
        return next((t for t in self.project_tokens.values() if t["_secret"] == secret), None)

    def create_project_token(self, project, name, env_id):
        with self.lock:
            secret = "skp_" + secrets.token_hex(20)
            record = {
                "id": new_id("ptk"),
                "name": name,
                "display_prefix": secret[:8],
                "environment_id": env_id,
                "created_at": now_rfc3339(),
                "_project": project["id"],
                "_secret": secret,
            }
            self.project_tokens[record["id"]] = record
            return record
